# The released files, each made by a target of the build folder that can make it (tools/dev release runs them
# from the release presets, docs/releasing.md):
#   cmake --build <Linux build> --target dist     the Debian package, and the web edition's folder and zip
#   cmake --build <Windows build> --target dist   the Windows zip and installer (a build with the web view)
# Each puts its files into KELVARA_DIST_DIR under the names below, and names them, one a line, in dist-files.txt
# in its build folder; cmake/release-sums.cmake then checks that the folder holds those files and no other and
# writes their SHA256SUMS. The times the files carry are SOURCE_DATE_EPOCH's, taken from the environment by CPack
# (cmake/clamp-times.cmake) and by the zip (cmake/zip-folder.cmake): without it the bytes differ from build to
# build.
set(KELVARA_DIST_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH "The folder the dist target puts the released files in")
set(kelvara_dist_list ${CMAKE_BINARY_DIR}/dist-files.txt)

# kelvara_dist_packages(TARGET WHAT FILE...): the target TARGET runs CPack as the package target runs it and copies
# the packages FILE... it made into KELVARA_DIST_DIR.
function(kelvara_dist_packages target what)
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVARA_DIST_DIR}
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    COMMAND ${CMAKE_COMMAND} -E copy ${ARGN} ${KELVARA_DIST_DIR}/
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "${what}, into ${KELVARA_DIST_DIR}"
    VERBATIM)
endfunction()

if(WIN32)
  if(NOT KELVARA_WINDOWS_SETUP)
    # cmake/WindowsPackage.cmake makes no packages from a build without the web view: said when asked for them.
    file(WRITE ${kelvara_dist_list} "")
    add_custom_target(dist
      COMMAND ${CMAKE_COMMAND} -E echo
        "dist: no Windows zip or installer, the program is built without its web view (no WebView2 SDK)"
      COMMAND ${CMAKE_COMMAND} -E false
      VERBATIM)
    return()
  endif()
  get_filename_component(zip ${KELVARA_WINDOWS_ZIP} NAME)
  get_filename_component(setup ${KELVARA_WINDOWS_SETUP} NAME)
  file(WRITE ${kelvara_dist_list} "${zip}\n${setup}\n")
  # Signed when KELVARA_SIGN_PKCS12 is set at this moment (cmake/WindowsPackage.cmake). The build itself comes
  # first, with the parallelism it was given.
  kelvara_dist_packages(dist "The Windows zip and installer" ${KELVARA_WINDOWS_ZIP} ${KELVARA_WINDOWS_SETUP})
  add_dependencies(dist kelvara-system kelvara-notices)
  return()
endif()

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# ---- The Debian package (cmake/package.cmake) ----
kelvara_dist_packages(dist-deb "The Debian package" ${CMAKE_BINARY_DIR}/${KELVARA_DEB_NAME})
add_dependencies(dist-deb kelvara-system kelvara-linux-docs)

# ---- The web edition: the folder for any static host, and a zip of it under one folder named like it ----
set(KELVARA_WEB_NAME ${KELVARA_PROGRAM_NAME}-${PROJECT_VERSION}-web)
set(kelvara_web_folder ${CMAKE_BINARY_DIR}/web/${KELVARA_WEB_NAME})
find_program(NODE_EXECUTABLE node)
# The folder comes from the web edition's own script, from the same file list the programs pack.
set(kelvara_make_web_folder ${CMAKE_COMMAND} -DKELVARA_WEB_OUT=${kelvara_web_folder} -DNODE_EXECUTABLE=${NODE_EXECUTABLE}
  -P ${CMAKE_SOURCE_DIR}/cmake/web-edition.cmake)
if(NOT NODE_EXECUTABLE)
  set(kelvara_make_web_folder ${CMAKE_COMMAND} -E echo "dist: no node to build the web edition with" COMMAND
    ${CMAKE_COMMAND} -E false)
endif()
add_custom_target(dist-web
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVARA_DIST_DIR}
  COMMAND ${kelvara_make_web_folder}
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${kelvara_web_folder} -DZIP=${KELVARA_DIST_DIR}/${KELVARA_WEB_NAME}.zip
          -P ${CMAKE_SOURCE_DIR}/cmake/zip-folder.cmake
  COMMENT "The web edition, into ${KELVARA_DIST_DIR}"
  VERBATIM)

file(WRITE ${kelvara_dist_list} "${KELVARA_DEB_NAME}\n${KELVARA_WEB_NAME}.zip\n")
add_custom_target(dist)
add_dependencies(dist dist-deb dist-web)
