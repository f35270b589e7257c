# The Windows program as users get it, both made from one install tree by CPack:
#   cmake --build --preset windows --target package
#     build-windows/kelvara-system-<version>-win64.zip   the program, the WebView2 loader, README.txt and
#                                                        THIRD-PARTY-NOTICES.txt, to unpack and run
#     build-windows/kelvara-system-<version>-setup.exe   a per-user installer (NSIS, host/windows/NSIS.template.in)
# The installer is built with Debian's makensis (package nsis) here, or NSIS 3 with its amd64 stubs elsewhere.
if(NOT KELVARA_WITH_WEBVIEW2)
  message(STATUS "No Windows packages: the program is built without its web view")
  return()
endif()

set(kelvara_windows_dir ${CMAKE_CURRENT_SOURCE_DIR}/host/windows)
# Notepad's line ends, and the version the files carry.
configure_file(${kelvara_windows_dir}/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)

# The notices that the licences of others' work in the program and beside it ask to go with every copy, from the
# licence files of exactly what was built: Brotli's sources, the WebView2 package, and what the static link takes
# from the toolchain (the copyright files of the Debian packages it came in). host/windows/linked-notices.txt says
# which entry covers each library linked in; tests/windows/notices.test.mjs checks it against the link map.
include(cmake/ThirdPartyNotices.cmake)
set(KELVARA_NOTICES ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
get_filename_component(brotli_release ${KELVARA_BROTLI_SOURCE_DIR} NAME)
if(KELVARA_WEBVIEW2_STATIC_LOADER)
  set(loader "In ${KELVARA_PROGRAM_NAME}.exe: the WebView2 loader (WebView2LoaderStatic.lib)")
else()
  set(loader "WebView2Loader.dll")
endif()
string(STRIP "Microsoft.Web.WebView2 ${KELVARA_WEBVIEW2_VERSION}" webview2_package)
set(notices
  ENTRY "Brotli" "In ${KELVARA_PROGRAM_NAME}.exe: the Brotli decoder, built from ${brotli_release}."
    ${KELVARA_BROTLI_SOURCE_DIR}/LICENSE
  ENTRY "Microsoft Edge WebView2 SDK"
    "${loader}, from Microsoft's ${webview2_package} package,
with the package's licence and notices."
    ${KELVARA_WEBVIEW2_NOTICES})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The stack protector's runtime (cmake/Hardening.cmake) is GCC's libssp where mingw-w64's own runtime has none.
  set(gcc_files libstdc++.a libgcc.a libgcc_eh.a crtbegin.o crtend.o)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libssp.a
    OUTPUT_VARIABLE libssp OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${libssp}")
    list(APPEND gcc_files libssp.a)
  endif()
  kelvara_debian_copyright(gcc_copyright gcc_packages ${gcc_files})
  kelvara_debian_copyright(mingw_copyright mingw_packages crt2.o libmingw32.a libmingwex.a libmsvcrt.a
    libpthread.a libuuid.a)
  list(JOIN gcc_packages "\n" gcc_packages)
  list(JOIN mingw_packages "\n" mingw_packages)
  list(APPEND notices
    ENTRY "GCC runtime libraries" "In ${KELVARA_PROGRAM_NAME}.exe: GCC's C++ library (libstdc++) and runtime (libgcc,
with libssp where GCC's stack protector is used), under the GCC Runtime Library Exception. The copyright file of the
Debian packages:
${gcc_packages}"
      ${gcc_copyright}
    ENTRY "mingw-w64 runtime" "In ${KELVARA_PROGRAM_NAME}.exe: the mingw-w64 C runtime and its threads library
(winpthreads). The copyright file of the Debian packages:
${mingw_packages}"
      ${mingw_copyright})
endif()
kelvara_third_party_notices(kelvara-notices ${KELVARA_NOTICES}
  "Third-party notices: ${KELVARA_PROGRAM_NAME} ${PROJECT_VERSION} for Windows

The program and the files beside it hold the work of others besides ours. Their
licences ask for these notices to go with every copy; each is the text that came
with the sources or the package the program was built from:" ${notices})

# Flat: the loader is looked for beside the program.
install(TARGETS kelvara-system RUNTIME DESTINATION .)
if(KELVARA_WEBVIEW2_LOADER)
  install(FILES ${KELVARA_WEBVIEW2_LOADER} DESTINATION .)
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${KELVARA_NOTICES} DESTINATION .)
# Signed (tools/release/sign.sh) in the folder CPack packs from, so the zip and the installer carry the signed
# program while the build folder's stays as built. WebView2Loader.dll keeps the signature it came with.
set(KELVARA_SIGN_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/tools/release/sign.sh)
install(CODE "
  if(NOT \"\$ENV{KELVARA_SIGN_PKCS12}\" STREQUAL \"\")
    execute_process(COMMAND ${KELVARA_SIGN_SCRIPT} ${KELVARA_PROGRAM_NAME} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KELVARA_PROGRAM_NAME}.exe\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME ${KELVARA_PROGRAM_NAME})
set(CPACK_PACKAGE_VENDOR ${KELVARA_PUBLISHER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(kelvara_zip_name ${KELVARA_PROGRAM_NAME}-${PROJECT_VERSION}-win64)
set(kelvara_setup_name ${KELVARA_PROGRAM_NAME}-${PROJECT_VERSION}-setup)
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
  set(CPACK_KELVARA_SIGNING "!uninstfinalize '\"@KELVARA_SIGN_SCRIPT@\" @KELVARA_PROGRAM_NAME@ \"%1\"' = 0\n!finalize '\"@KELVARA_SIGN_SCRIPT@\" @KELVARA_PROGRAM_NAME@ \"%1\"' = 0")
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
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${KELVARA_APP_ID})
set(CPACK_NSIS_INSTALLED_ICON_NAME ${KELVARA_PROGRAM_NAME}.exe)
# The class of the program's main window (generated/identity.h), by which the installer tells it is running.
set(CPACK_KELVARA_WINDOW_CLASS ${KELVARA_PROGRAM_NAME})
set(CPACK_NSIS_UNINSTALL_NAME uninstall)
set(CPACK_NSIS_MUI_ICON ${KELVARA_ICON_ICO})
set(CPACK_NSIS_MUI_UNIICON ${KELVARA_ICON_ICO})
set(CPACK_KELVARA_RUNTIME_DOWNLOAD https://developer.microsoft.com/microsoft-edge/webview2/)
include(CPack)

set(KELVARA_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${kelvara_zip_name}.zip)
set(KELVARA_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/${kelvara_setup_name}.exe)
