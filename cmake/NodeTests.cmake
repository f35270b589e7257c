# Every Node test file is a CTest test of its own, named folder-file (tests/page/game.test.mjs: page-game), so
# that ctest times each file, -R picks one and -j runs the independent ones side by side. A folder's files are
# found by a glob that the build checks again, so a new file is a new test without a change here.
include_guard(GLOBAL)
find_program(NODE_EXECUTABLE node REQUIRED)

# kelvara_add_node_tests(FOLDER LABEL label [TIMEOUT seconds] [ENVIRONMENT NAME=VALUE...]
#                        [LAUNCHER command...] [PROPERTIES property value...])
# Adds tests/FOLDER/*.test.mjs, each with the folder's label, environment and properties; LAUNCHER goes before
# node on the command line. Sets KELVARA_NODE_TESTS in the caller to the tests' names.
function(kelvara_add_node_tests folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;TIMEOUT" "ENVIRONMENT;LAUNCHER;PROPERTIES")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.test.mjs)
  list(SORT files)
  set(names)
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" name "${name}")
    set(name ${folder}-${name})
    add_test(NAME ${name} COMMAND ${arg_LAUNCHER} ${NODE_EXECUTABLE} --test ${file})
    set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_TIMEOUT} ${arg_PROPERTIES})
    if(arg_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    list(APPEND names ${name})
  endforeach()
  set(KELVARA_NODE_TESTS ${names} PARENT_SCOPE)
endfunction()
