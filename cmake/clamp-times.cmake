# Run by CPack on its staging folder just before it packs (CPACK_PRE_BUILD_SCRIPTS). With SOURCE_DATE_EPOCH
# set (tools/dev release sets it to the last commit's time), every staged file and folder gets that time, so
# the zip, the installer and the Debian package record the same times whenever the build ran.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR CMAKE_HOST_WIN32)
  return()
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
execute_process(COMMAND touch -h -d @${epoch} ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${entries}
  COMMAND_ERROR_IS_FATAL ANY)
