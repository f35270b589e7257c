# The web edition's folder, for any static host:
#
#   cmake -DKELVARA_WEB_OUT=<folder> [-DKELVARA_PAGE_DIR=<page folder>] [-DKELVARA_WEB_DIR=<web folder>]
#         [-DNODE_EXECUTABLE=<node>] -P cmake/web-edition.cmake
#
# The page's files come from the rule the programs pack by (cmake/PageFiles.cmake), the names from
# cmake/Identity.cmake; this script writes them into one JSON file and has tools/web/build.mjs make the folder
# from it (emptied first), with the media types of host/src/content/media-types.json as tools/web/media-types.mjs
# reads them for serve.mjs too. The page and web folders default to the source tree's page/ and web/; tests
# point them at fixtures.
cmake_minimum_required(VERSION 3.25)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT KELVARA_WEB_OUT)
  message(FATAL_ERROR "usage: cmake -DKELVARA_WEB_OUT=<folder> [-DKELVARA_PAGE_DIR=<folder>] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
get_filename_component(out "${KELVARA_WEB_OUT}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
if(NOT KELVARA_PAGE_DIR)
  set(KELVARA_PAGE_DIR ${root}/page)
endif()
if(NOT KELVARA_WEB_DIR)
  set(KELVARA_WEB_DIR ${root}/web)
endif()
get_filename_component(page_dir "${KELVARA_PAGE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
get_filename_component(web_dir "${KELVARA_WEB_DIR}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
if(NOT EXISTS ${page_dir}/index.html)
  message(FATAL_ERROR "${page_dir} holds no index.html")
endif()
find_program(NODE_EXECUTABLE node REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/Identity.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PageFiles.cmake)
kelvara_page_files(page_files ${page_dir})

# json_set(VAR KEY TEXT): the JSON object (or array, KEY an index) in VAR with KEY set to TEXT as a JSON string.
function(json_set var key text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(JSON result SET "${${var}}" ${key} "\"${text}\"")
  set(${var} "${result}" PARENT_SCOPE)
endfunction()

set(json "{}")
json_set(json pageDir "${page_dir}")
json_set(json webDir "${web_dir}")

set(files "[]")
foreach(file IN LISTS page_files)
  string(JSON n LENGTH "${files}")
  json_set(files ${n} "${file}")
endforeach()
string(JSON json SET "${json}" pageFiles "${files}")

set(identity "{}")
json_set(identity name "${KELVARA_DISPLAY_NAME}")
json_set(identity shortName "${KELVARA_SHORT_NAME}")
json_set(identity summary "${KELVARA_SUMMARY}")
json_set(identity program "${KELVARA_PROGRAM_NAME}")
string(JSON json SET "${json}" identity "${identity}")

# Beside the folder, not in it (the build empties the folder first), and gone afterwards.
set(inputs "${out}.inputs.json")
file(WRITE ${inputs} "${json}\n")
execute_process(COMMAND ${NODE_EXECUTABLE} ${root}/tools/web/build.mjs --inputs ${inputs} --out ${out}
  RESULT_VARIABLE status)
file(REMOVE ${inputs})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tools/web/build.mjs failed (${status})")
endif()
