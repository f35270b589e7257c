# cmake -DFOLDER=<folder> -DZIP=<file.zip> -P zip-folder.cmake
# The files of FOLDER, at any depth, in a zip under one folder named like FOLDER. The entries go in the byte order
# of their paths and, with SOURCE_DATE_EPOCH set, each carries that time (cmake -E tar reads it from the
# environment; zip times are local, so the caller sets TZ=UTC too): the same folder gives the same bytes.
foreach(name IN ITEMS FOLDER ZIP)
  if(NOT ${name})
    message(FATAL_ERROR "zip-folder.cmake: give -D${name}=...")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${FOLDER}")
  message(FATAL_ERROR "zip-folder.cmake: ${FOLDER} is not a folder")
endif()
get_filename_component(parent "${FOLDER}" DIRECTORY)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${parent}" "${FOLDER}/*")
if(NOT files)
  message(FATAL_ERROR "zip-folder.cmake: ${FOLDER} holds no file")
endif()
list(SORT files COMPARE STRING)
list(JOIN files "\n" listing)
set(listing_file "${ZIP}.files")
file(WRITE "${listing_file}" "${listing}\n")
file(REMOVE "${ZIP}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}" --format=zip "--files-from=${listing_file}"
  WORKING_DIRECTORY "${parent}" RESULT_VARIABLE status)
file(REMOVE "${listing_file}")
if(NOT status EQUAL 0)
  file(REMOVE "${ZIP}")
  message(FATAL_ERROR "zip-folder.cmake: making ${ZIP} failed (${status})")
endif()
