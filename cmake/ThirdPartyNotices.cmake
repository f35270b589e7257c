# THIRD-PARTY-NOTICES.txt: the notices that the licences of others' work in a package ask to go with every
# copy, put together at build time from the licence files that came with the very sources and packages the
# build used, so the file says what the package carries and nothing else.
#
#   kelvara_third_party_notices(TARGET OUTPUT PREAMBLE
#     ENTRY <title> <what it is and where> <licence file>... [ENTRY ...])
#
# Each entry is a heading (the title between two rules, then its line about where it is) and its licence
# files' texts, as they are. The file is for Notepad: UTF-8 with a byte-order mark, Windows' line ends.
# Run by itself (cmake -DMANIFEST=... -DOUTPUT=... -P), this file writes it from the list the function made.
#
#   kelvara_debian_copyright(FILES_VAR PACKAGES_VAR <library file>...)
#
# The copyright files of the Debian packages that installed the toolchain's files of those names (as the
# compiler finds them for a link), for what a static link puts into the program; and those packages as
# "name version".

if(CMAKE_SCRIPT_MODE_FILE)
  include(${MANIFEST})
  string(ASCII 239 187 191 text)
  string(APPEND text "${preamble}\n\n")
  foreach(i RANGE 1 ${entries})
    string(APPEND text "  ${title_${i}}\n")
  endforeach()
  string(REPEAT "=" 79 rule)
  foreach(i RANGE 1 ${entries})
    string(APPEND text "\n${rule}\n${title_${i}}\n${where_${i}}\n${rule}\n")
    foreach(file IN LISTS files_${i})
      # As plain lines: the file's own byte-order mark and line ends dropped, one line end at its end.
      file(READ ${file} head LIMIT 3 HEX)
      set(offset 0)
      if(head STREQUAL "efbbbf")
        set(offset 3)
      endif()
      file(READ ${file} licence OFFSET ${offset})
      string(REPLACE "\r\n" "\n" licence "${licence}")
      string(REGEX REPLACE "[ \t\n]+$" "" licence "${licence}")
      string(APPEND text "\n${licence}\n")
    endforeach()
  endforeach()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUTPUT} "${text}")
  return()
endif()

set(KELVARA_NOTICES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(kelvara_third_party_notices target output preamble)
  set(manifest "set(preamble [==[${preamble}]==])\n")
  set(licences)
  set(i 0)
  set(field)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "ENTRY")
      math(EXPR i "${i} + 1")
      set(field title)
    elseif(field STREQUAL "title")
      string(APPEND manifest "set(title_${i} [==[${arg}]==])\n")
      set(field where)
    elseif(field STREQUAL "where")
      string(APPEND manifest "set(where_${i} [==[${arg}]==])\n")
      set(field files)
    elseif(field STREQUAL "files")
      if(NOT EXISTS ${arg})
        message(FATAL_ERROR "No licence file ${arg}: the packages cannot go without it")
      endif()
      string(APPEND manifest "list(APPEND files_${i} [==[${arg}]==])\n")
      list(APPEND licences ${arg})
    else()
      message(FATAL_ERROR "kelvara_third_party_notices: ENTRY expected, not ${arg}")
    endif()
  endforeach()
  string(APPEND manifest "set(entries ${i})\n")
  set(manifest_file ${CMAKE_CURRENT_BINARY_DIR}/notices/${target}.cmake)
  # Rewritten only when it changes, so the file is written again only when the list or a licence does.
  file(WRITE ${manifest_file}.new "${manifest}")
  configure_file(${manifest_file}.new ${manifest_file} COPYONLY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -DOUTPUT=${output} -P ${KELVARA_NOTICES_SCRIPT}
    DEPENDS ${manifest_file} ${licences} ${KELVARA_NOTICES_SCRIPT}
    COMMENT "Writing ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

function(kelvara_debian_copyright files_var packages_var)
  find_program(KELVARA_DPKG_QUERY dpkg-query)
  if(NOT KELVARA_DPKG_QUERY)
    message(FATAL_ERROR "The packages' notices of ${ARGN} come from the copyright files of the Debian packages "
      "that installed them, and there is no dpkg-query here to ask")
  endif()
  set(paths)
  foreach(name IN LISTS ARGN)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT IS_ABSOLUTE "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} finds no ${name}")
    endif()
    file(REAL_PATH ${path} path)
    list(APPEND paths ${path})
  endforeach()
  # One line "package[:arch][, package...]: path" for each.
  execute_process(COMMAND ${KELVARA_DPKG_QUERY} -S ${paths}
    OUTPUT_VARIABLE owners RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-query -S ${paths}: ${error}")
  endif()
  string(REGEX MATCHALL "[^\n]+" owners "${owners}")
  set(files)
  set(packages)
  list(FILTER owners EXCLUDE REGEX "^diversion ")
  foreach(line IN LISTS owners)
    string(REGEX REPLACE "[:,].*" "" package "${line}")
    file(REAL_PATH /usr/share/doc/${package}/copyright copyright)
    list(APPEND files ${copyright})
    list(APPEND packages ${package})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(REMOVE_DUPLICATES packages)
  execute_process(COMMAND ${KELVARA_DPKG_QUERY} -W "--showformat=\${Package} \${Version}\\n" ${packages}
    OUTPUT_VARIABLE packages OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" packages "${packages}")
  set(${files_var} ${files} PARENT_SCOPE)
  set(${packages_var} ${packages} PARENT_SCOPE)
endfunction()
