# The Windows program's tests: its unit suites built for Windows and run under Wine, the executable read
# back from the file, and the program itself under Wine in an X server of its own. One Wine session
# (Xvfb and a throwaway prefix) is made for the whole run and removed after it.
enable_testing()

set(KELVARA_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's sources, built for the target")
if(EXISTS ${KELVARA_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)  # MSVC: the static runtime, as the program
  kelvara_add_third_party(${KELVARA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest-build)
else()
  find_package(GTest REQUIRED)  # e.g. vcpkg's gtest on a Windows machine
endif()

# The content server's suite against the table as the program packs it, and again against the table as
# the packer writes it for MSVC (a COFF object), so that path is checked here too.
kelvara_pack_table(kelvara_packed_coff ${CMAKE_CURRENT_BINARY_DIR}/packed-coff x64)
# The suite is compiled once; only the table it is linked with differs.
add_library(content-tests-objects OBJECT tests/host/content_server_test.cpp)
target_link_libraries(content-tests-objects PUBLIC kelvara_content kelvara_brotlienc GTest::gtest_main)
target_compile_definitions(content-tests-objects PRIVATE KELVARA_PAGE_DIR="${KELVARA_PAGE_DIR}")
foreach(variant IN ITEMS "" "-coff")
  string(REPLACE "-" "_" suffix "${variant}")
  add_executable(content-tests${variant})
  target_link_libraries(content-tests${variant} PRIVATE content-tests-objects kelvara_packed${suffix})
endforeach()

add_executable(win32-helper-tests tests/windows/win32_helpers_test.cpp)
target_link_libraries(win32-helper-tests PRIVATE kelvara_win32 GTest::gtest_main)

# The program's window with a view that records its own end.
add_executable(win32-window-tests tests/windows/window_test.cpp ${win32_dir}/window.cpp ${app_icon})
target_link_libraries(win32-window-tests PRIVATE kelvara_win32 GTest::gtest_main shell32)

# Whether a window of a Win32 class is up, for the test of the class the installer looks for.
add_executable(find-window tests/windows/find_window.cpp)
target_link_libraries(find-window PRIVATE user32)

# The program with a view that shows nothing, so its window runs the loop where no runtime exists.
add_executable(kelvara-system-fake-view WIN32 tests/windows/fake_view.cpp ${app_icon})
target_link_libraries(kelvara-system-fake-view PRIVATE kelvara_win32_program)

# Debian's python3, with python3-pefile beside it, rather than the first on the PATH: for the stand-in's generated
# header below and the executable read back from the file (on a Debian build machine only).
if(NOT CMAKE_HOST_WIN32 OR (KELVARA_WITH_WEBVIEW2 AND NOT KELVARA_WEBVIEW2_STATIC_LOADER))
  find_program(KELVARA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
endif()

# A build with the view is also run against a stand-in runtime of our own (tests/windows/standin/), built
# as WebView2Loader.dll from the same WebView2.h and put beside a copy of the program; and without any
# loader beside another copy.
set(runtime_test_env "")
if(KELVARA_WITH_WEBVIEW2 AND NOT KELVARA_WEBVIEW2_STATIC_LOADER)
  set(standin_dir ${CMAKE_CURRENT_BINARY_DIR}/standin)
  set(no_loader_dir ${CMAKE_CURRENT_BINARY_DIR}/no-loader)
  # Its base classes, one method each for every method of the interfaces it offers, from the header itself.
  set(standin_interfaces ICoreWebView2Environment ICoreWebView2Controller4 ICoreWebView2_4 ICoreWebView2Settings5
    ICoreWebView2HttpRequestHeaders ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse
    ICoreWebView2Deferral ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2NavigationStartingEventArgs
    ICoreWebView2NavigationCompletedEventArgs ICoreWebView2NewWindowRequestedEventArgs
    ICoreWebView2DownloadStartingEventArgs ICoreWebView2ProcessFailedEventArgs)
  set(standin_stubs ${CMAKE_CURRENT_BINARY_DIR}/standin-generated/standin_stubs.h)
  add_custom_command(OUTPUT ${standin_stubs}
    COMMAND ${KELVARA_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/standin/stubs.py
            ${KELVARA_WEBVIEW2_INCLUDE_DIR}/WebView2.h ${standin_stubs} ${standin_interfaces}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/standin/stubs.py ${KELVARA_WEBVIEW2_INCLUDE_DIR}/WebView2.h
    VERBATIM)
  add_library(webview2-standin SHARED tests/windows/standin/standin.cpp ${standin_stubs})
  # The header alone, for tools/dev lint; the library waits for it, so the two never make it at once.
  add_custom_target(webview2-standin-stubs DEPENDS ${standin_stubs})
  add_dependencies(webview2-standin webview2-standin-stubs)
  target_include_directories(webview2-standin PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/standin-generated)
  target_link_libraries(webview2-standin PRIVATE kelvara_webview2 ole32 shell32 user32 gdi32 uuid)
  target_compile_definitions(webview2-standin PRIVATE UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  set_target_properties(webview2-standin PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${standin_dir})
  if(NOT MSVC)
    target_link_options(webview2-standin PRIVATE -static)
  endif()
  add_custom_command(TARGET kelvara-system POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${standin_dir} ${no_loader_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kelvara-system> ${standin_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kelvara-system> ${no_loader_dir}
    VERBATIM)
  set(runtime_test_env ";KELVARA_STANDIN_DIR=${standin_dir};KELVARA_NO_LOADER_DIR=${no_loader_dir}")
endif()
if(KELVARA_WITH_WEBVIEW2)
  string(APPEND runtime_test_env ";KELVARA_SYSTEM_WITH_WEBVIEW2=1")
endif()

if(CMAKE_HOST_WIN32)
  # On Windows itself the suites simply run.
  foreach(suite content-tests content-tests-coff win32-helper-tests)
    add_test(NAME windows-${suite} COMMAND ${suite})
  endforeach()
  add_test(NAME windows-win32-window-tests COMMAND win32-window-tests)
  return()
endif()

set(session ${CMAKE_CURRENT_BINARY_DIR}/wine-session)
set(session_script ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/wine-session.sh)
add_test(NAME windows-wine-start COMMAND ${session_script} start ${session})
add_test(NAME windows-wine-stop COMMAND ${session_script} stop ${session})
set_tests_properties(windows-wine-start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(windows-wine-stop PROPERTIES FIXTURES_CLEANUP wine)

# Everything that runs in the session shares its prefix, its X server and its wineserver (which a test ends to
# clear away a program left behind): one at a time, whatever ctest -j allows.
add_test(NAME windows-content-tests COMMAND ${session_script} run ${session} $<TARGET_FILE:content-tests>)
add_test(NAME windows-content-tests-coff
  COMMAND ${session_script} run ${session} $<TARGET_FILE:content-tests-coff> --gtest_filter=PackedTable.*)
add_test(NAME windows-win32-helper-tests COMMAND ${session_script} run ${session} $<TARGET_FILE:win32-helper-tests>)
set_tests_properties(windows-content-tests windows-content-tests-coff windows-win32-helper-tests PROPERTIES
  FIXTURES_REQUIRED wine RESOURCE_LOCK wine-session TIMEOUT 300)
# The window needs the session's X server.
add_test(NAME windows-win32-window-tests COMMAND ${session_script} run ${session} $<TARGET_FILE:win32-window-tests>)
set_tests_properties(windows-win32-window-tests PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine-session TIMEOUT 300)

# The executable from outside: subsystem, imports, resources and hardening (with the link map, which says whether
# the compiler's stack protector is in it: the program itself is stripped).
add_test(NAME windows-exe-resources
  COMMAND ${KELVARA_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/check_exe.py
          $<TARGET_FILE:kelvara-system> ${KELVARA_ICON_ICO})
set_tests_properties(windows-exe-resources PROPERTIES ENVIRONMENT KELVARA_LINK_MAP=${KELVARA_LINK_MAP})

# The zip and the installer (cmake/WindowsPackage.cmake), made once for the tests that read them: the installer
# read back from the file; the zip's third-party notices against the libraries the linker put into the program
# and the DLLs beside it.
set(packages_env "")
if(KELVARA_WINDOWS_SETUP)
  add_test(NAME windows-packages-build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
  set_tests_properties(windows-packages-build PROPERTIES FIXTURES_SETUP windows-packages TIMEOUT 900)
  add_test(NAME windows-setup-resources
    COMMAND ${KELVARA_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/check_exe.py
            $<TARGET_FILE:kelvara-system> ${KELVARA_ICON_ICO} ${KELVARA_WINDOWS_SETUP})
  set_tests_properties(windows-setup-resources PROPERTIES FIXTURES_REQUIRED windows-packages
    ENVIRONMENT KELVARA_LINK_MAP=${KELVARA_LINK_MAP})
  set(packages_env KELVARA_WINDOWS_ZIP=${KELVARA_WINDOWS_ZIP} KELVARA_WINDOWS_SETUP=${KELVARA_WINDOWS_SETUP}
    KELVARA_CPACK=${CMAKE_CPACK_COMMAND} KELVARA_CPACK_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
    KELVARA_WEBVIEW2_LOADER=${KELVARA_WEBVIEW2_LOADER} KELVARA_LINK_MAP=${KELVARA_LINK_MAP}
    KELVARA_NSIS_SCRIPT=${CMAKE_BINARY_DIR}/_CPack_Packages/win64/NSIS/project.nsi)
endif()

# The Node suites (tests/windows/*.test.mjs, one CTest test per file: cmake/NodeTests.cmake), each given what
# it reads and each skipping what it was not given: the program under Wine (its window, the missing-runtime
# dialog, the build without a web view), against the stand-in runtime, the zip and the installer unpacked,
# installed, started and removed again (the stand-in's copy of the program is one of the running copies the
# installer has to wait for), the packages made again and signed with a certificate made for the test, and the
# zip's notices. The notices are read from files; the others run in the session.
include(cmake/NodeTests.cmake)
kelvara_add_node_tests(windows LABEL windows
  ENVIRONMENT KELVARA_WINE_SESSION=${session} KELVARA_SYSTEM_EXE=$<TARGET_FILE:kelvara-system>
    KELVARA_SYSTEM_FAKE_VIEW_EXE=$<TARGET_FILE:kelvara-system-fake-view> KELVARA_FIND_WINDOW_EXE=$<TARGET_FILE:find-window>
    ${runtime_test_env} ${packages_env})
set(session_tests ${KELVARA_NODE_TESTS})
list(REMOVE_ITEM session_tests windows-notices)
set_tests_properties(${session_tests} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine-session)
if(KELVARA_WINDOWS_SETUP)
  # The installer's tests change the prefix (installs, registry keys) and may leave a program running on another
  # desktop when one fails half-way: the program's own tests come first, as when the folder was one test.
  set_tests_properties(windows-install windows-signing windows-window-class PROPERTIES
    FIXTURES_REQUIRED "wine;windows-packages" DEPENDS "windows-program;windows-runtime")
  set_tests_properties(windows-notices PROPERTIES FIXTURES_REQUIRED windows-packages)
endif()
