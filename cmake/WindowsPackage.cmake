# The Windows program as users get it, both made from one install tree by CPack:
#   cmake --build --preset windows --target package
#     build-windows/kelvara-system-<version>-win64.zip   the program, the WebView2 loader and README.txt, to unpack
#                                                        and run
#     build-windows/kelvara-system-<version>-setup.exe   a per-user installer (NSIS, host/windows/NSIS.template.in)
# The installer is built with Debian's makensis (package nsis) here, or NSIS 3 with its amd64 stubs elsewhere.
if(NOT KELVARA_WITH_WEBVIEW2)
  message(STATUS "No Windows packages: the program is built without its web view")
  return()
endif()

set(kelvara_windows_dir ${CMAKE_CURRENT_SOURCE_DIR}/host/windows)
# Notepad's line ends, and the version the files carry.
configure_file(${kelvara_windows_dir}/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)

# Flat: the loader is looked for beside the program.
install(TARGETS kelvara-system RUNTIME DESTINATION .)
if(KELVARA_WEBVIEW2_LOADER)
  install(FILES ${KELVARA_WEBVIEW2_LOADER} DESTINATION .)
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
# Signed (tools/release/sign.sh) in the folder CPack packs from, so the zip and the installer carry the signed
# program while the build folder's stays as built. WebView2Loader.dll keeps the signature it came with.
set(KELVARA_SIGN_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/tools/release/sign.sh)
install(CODE "
  if(NOT \"\$ENV{KELVARA_SIGN_PKCS12}\" STREQUAL \"\")
    execute_process(COMMAND ${KELVARA_SIGN_SCRIPT} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/kelvara-system.exe\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME kelvara-system)
set(CPACK_PACKAGE_VENDOR orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(kelvara_zip_name kelvara-system-${PROJECT_VERSION}-win64)
set(kelvara_setup_name kelvara-system-${PROJECT_VERSION}-setup)
set(CPACK_PACKAGE_FILE_NAME ${kelvara_setup_name})
# One name per generator: CPack reads this file once for each.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackWindowsNames.cmake)
# Read when the packages are made, so KELVARA_SIGN_PKCS12 is taken from that moment's environment: makensis signs
# the uninstaller as it writes it (so the installer carries the signed one) and the installer itself last.
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [[
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME @kelvara_zip_name@)
endif()
if(NOT "$ENV{KELVARA_SIGN_PKCS12}" STREQUAL "")
  set(CPACK_KELVARA_SIGNING "!uninstfinalize '\"@KELVARA_SIGN_SCRIPT@\" \"%1\"' = 0\n!finalize '\"@KELVARA_SIGN_SCRIPT@\" \"%1\"' = 0")
else()
  set(CPACK_KELVARA_SIGNING "; Unsigned: KELVARA_SIGN_PKCS12 was not set.")
endif()
]] @ONLY)
# Every staged file dated SOURCE_DATE_EPOCH, when it is set, so both packages are the same bytes on every build.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/clamp-times.cmake)
# The files at the zip's root: Windows' "Extract all" already makes a folder named after the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The installer script of our own (NSIS.template.in); the rest are the values it is filled with.
set(CPACK_MODULE_PATH ${kelvara_windows_dir})
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY com.orvane.kelvarasystem)
set(CPACK_NSIS_INSTALLED_ICON_NAME kelvara-system.exe)
set(CPACK_NSIS_UNINSTALL_NAME uninstall)
set(CPACK_NSIS_MUI_ICON ${KELVARA_ICON_ICO})
set(CPACK_NSIS_MUI_UNIICON ${KELVARA_ICON_ICO})
set(CPACK_KELVARA_RUNTIME_DOWNLOAD https://developer.microsoft.com/microsoft-edge/webview2/)
include(CPack)

set(KELVARA_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${kelvara_zip_name}.zip)
set(KELVARA_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/${kelvara_setup_name}.exe)
