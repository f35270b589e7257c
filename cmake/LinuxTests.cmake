# The Linux build's tests and benchmarks: the host's GoogleTest suites, the page in Chromium, the origin server
# as a proxy, the pictures and clips, the built program in Xvfb and the page in the real engine through
# WebKitWebDriver, and the web edition in three browsers. Each suite is one CTest test, labelled by kind (unit,
# page, media, program, engine, web).
enable_testing()

# The page's origin, served the way the program serves it, for the browser tests.
add_executable(kelvara-serve tests/tools/kelvara_serve.cpp)
target_link_libraries(kelvara-serve PRIVATE kelvara_origin_server kelvara_packed)

# The same program with WebKit automation allowed, for WebKitWebDriver (tests and benchmarks in the real
# engine). Built only with the tests, never installed: the shipped program allows no automation.
kelvara_add_linux_program(kelvara-system-automation AUTOMATION)

# The page in Chromium, the engine family of the Windows web view, served by kelvara-serve as the program
# serves it; and the pictures and clips with the properties the page and the host rely on.
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME page COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/page/)
set_tests_properties(page PROPERTIES
  ENVIRONMENT "KELVARA_SERVE=$<TARGET_FILE:kelvara-serve>"
  LABELS page
  TIMEOUT 1800)
# The origin server as a proxy, without a window: what it refuses, how it answers ranges.
add_test(NAME proxy COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/proxy/)
set_tests_properties(proxy PROPERTIES
  ENVIRONMENT "KELVARA_SERVE=$<TARGET_FILE:kelvara-serve>"
  LABELS unit
  TIMEOUT 300)
# The Markdown link check of tools/dev lint, over a small tree of its own.
add_test(NAME lint-links COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/lint/)
set_tests_properties(lint-links PROPERTIES LABELS unit TIMEOUT 120)
add_test(NAME media COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/media/)
set_tests_properties(media PROPERTIES LABELS media TIMEOUT 600)

# The built program in its own Xvfb (with and without openbox): window, page, keys, exit, origin server.
add_test(NAME x11 COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11/)
set_tests_properties(x11 PROPERTIES
  ENVIRONMENT "KELVARA_SYSTEM=$<TARGET_FILE:kelvara-system>"
  LABELS program
  TIMEOUT 900
  RUN_SERIAL TRUE)

# The page inside the real program through WebKitWebDriver, on X11 (Xvfb + openbox) and Wayland (headless
# weston); one program at a time, since each test file drives its own.
add_test(NAME webdriver COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 ${CMAKE_CURRENT_SOURCE_DIR}/tests/webdriver/)
set_tests_properties(webdriver PROPERTIES
  ENVIRONMENT "KELVARA_SYSTEM=$<TARGET_FILE:kelvara-system>;KELVARA_SYSTEM_AUTOMATION=$<TARGET_FILE:kelvara-system-automation>"
  LABELS engine
  TIMEOUT 1200
  RUN_SERIAL TRUE)

# The web edition (tools/web/): its range reading and its folder without a browser, then its page from a
# plain static server in the three engine families, each skipped with one line when its browser is missing:
# Blink (Debian's Chromium through playwright-core), WebKit (WebKitGTK's MiniBrowser through WebKitWebDriver,
# in an Xvfb of its own) and Gecko (Firefox ESR over WebDriver BiDi through puppeteer-core); and its offline
# copy's updates and repair against a misbehaving host, in Blink and Gecko.
foreach(part IN ITEMS byte-range edition blink webkit gecko updates-blink updates-gecko)
  add_test(NAME web-${part} COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/web/${part}.test.mjs)
  set_tests_properties(web-${part} PROPERTIES LABELS web TIMEOUT 600)
endforeach()
set_tests_properties(web-edition PROPERTIES ENVIRONMENT "KELVARA_SERVE=$<TARGET_FILE:kelvara-serve>")
set_tests_properties(web-webkit PROPERTIES RUN_SERIAL TRUE)

# Start-up reference: the smallest WebKitGTK window showing the same page from a file (run by hand).
add_executable(bench-minimal-webview tests/bench/minimal_webview.c)
target_link_libraries(bench-minimal-webview PRIVATE PkgConfig::WEBKIT)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(bench-startup-probe tests/bench/startup_probe.c)
target_link_libraries(bench-startup-probe PRIVATE PkgConfig::X11)

# Content server: request table, fixture tables, ranges, the packed table against src/.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(content-tests tests/host/content_server_test.cpp)
target_link_libraries(content-tests PRIVATE kelvara_packed kelvara_content kelvara_brotlienc GTest::gtest_main)
target_compile_definitions(content-tests PRIVATE KELVARA_PAGE_DIR="${KELVARA_PAGE_DIR}")
gtest_discover_tests(content-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The origin check and the session, as both shells use them.
add_executable(shell-tests tests/host/shell_test.cpp)
target_link_libraries(shell-tests PRIVATE kelvara_shell GTest::gtest_main)
gtest_discover_tests(shell-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The rendering path chosen from real renderer strings.
add_executable(rendering-path-tests tests/host/rendering_path_test.cpp)
target_link_libraries(rendering-path-tests PRIVATE kelvara_rendering_path GTest::gtest_main)
gtest_discover_tests(rendering-path-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The origin server's rules: which connections it closes and when, and the path it takes as sent.
add_executable(origin-server-tests tests/host/origin_server_test.cpp)
target_link_libraries(origin-server-tests PRIVATE kelvara_origin_server GTest::gtest_main)
gtest_discover_tests(origin-server-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# Answering against a bare Brotli decode (run by hand, not part of ctest).
find_package(benchmark REQUIRED)
add_executable(bench-content tests/host/content_bench.cpp)
target_link_libraries(bench-content PRIVATE kelvara_packed kelvara_content benchmark::benchmark)
