# The Linux build's tests and benchmarks: the host's GoogleTest suites, the page in Chromium, the origin server
# as a proxy, the pictures and clips, the built program in Xvfb and the page in the real engine through
# WebKitWebDriver, and the web edition in three browsers. Each GoogleTest case and each Node test file is one
# CTest test, labelled by kind (unit, page, media, program, engine, web).
enable_testing()

# The page's origin, served the way the program serves it, for the browser tests.
add_executable(kelvara-serve tests/tools/kelvara_serve.cpp)
target_link_libraries(kelvara-serve PRIVATE kelvara_origin_server kelvara_packed)

# The same program with WebKit automation allowed, for WebKitWebDriver (tests and benchmarks in the real
# engine). Built only with the tests, never installed: the shipped program allows no automation.
kelvara_add_linux_program(kelvara-system-automation AUTOMATION)

# A fault for the tests, preloaded into the program: the web process's glReadPixels does nothing, so the GPU
# path's frames stay empty and the program's watch over them has something to find. Never installed.
add_library(kelvara-empty-gl-frames MODULE tests/tools/empty_gl_frames.c)
target_link_libraries(kelvara-empty-gl-frames PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)

# The Node suites, one CTest test per file (cmake/NodeTests.cmake), by folder: its label and what it is given.
# None of them shares anything with another (each starts its own servers on free ports, its own X server or
# compositor through -displayfd, and its own throwaway homes), so any two may run side by side.
#   page       the page in Chromium, the engine family of the Windows web view, served by kelvara-serve as the
#              program serves it
#   proxy      the origin server as a proxy, without a window: what it refuses, how it answers ranges
#   media      the pictures and clips with the properties the page and the host rely on
#   x11        the built program in its own Xvfb (with and without openbox): window, page, keys, exit, origin
#   webdriver  the page inside the real program through WebKitWebDriver, on X11 (Xvfb + openbox) and Wayland
#              (headless weston)
#   web        the web edition (tools/web/): its range reading and its folder without a browser, then its page
#              from a plain static server in Blink, WebKit and Gecko, each skipped with one line when its browser
#              is missing, and its offline copy's updates and repair against a misbehaving host
#   lint       the Markdown link check of tools/dev lint, over a small tree of its own
#   release    the release's CMake scripts (the SHA256SUMS and the zip), over small folders of their own
#   dev        the summary that ends tools/dev test, with stand-ins for the commands it runs
include(cmake/NodeTests.cmake)
set(serve KELVARA_SERVE=$<TARGET_FILE:kelvara-serve>)
set(program KELVARA_SYSTEM=$<TARGET_FILE:kelvara-system>)
kelvara_add_node_tests(page LABEL page ENVIRONMENT ${serve})
kelvara_add_node_tests(proxy LABEL unit TIMEOUT 300 ENVIRONMENT ${serve})
kelvara_add_node_tests(media LABEL media)
kelvara_add_node_tests(x11 LABEL program ENVIRONMENT ${program}
  KELVARA_SYSTEM_AUTOMATION=$<TARGET_FILE:kelvara-system-automation>
  KELVARA_EMPTY_GL_FRAMES=$<TARGET_FILE:kelvara-empty-gl-frames>)
kelvara_add_node_tests(webdriver LABEL engine
  ENVIRONMENT ${program} KELVARA_SYSTEM_AUTOMATION=$<TARGET_FILE:kelvara-system-automation>)
# The web edition's tests build its folder through cmake/web-edition.cmake, with this CMake.
kelvara_add_node_tests(web LABEL web ENVIRONMENT ${serve} KELVARA_CMAKE=${CMAKE_COMMAND})
kelvara_add_node_tests(lint LABEL unit)
kelvara_add_node_tests(release LABEL unit ENVIRONMENT KELVARA_CMAKE=${CMAKE_COMMAND})
kelvara_add_node_tests(dev LABEL unit)

# Start-up reference: the smallest WebKitGTK window showing the same page from a file (run by hand).
add_executable(bench-minimal-webview tests/bench/minimal_webview.c)
target_link_libraries(bench-minimal-webview PRIVATE PkgConfig::WEBKIT)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(bench-startup-probe tests/bench/startup_probe.c)
target_link_libraries(bench-startup-probe PRIVATE PkgConfig::X11)

# Content server: request table, fixture tables, ranges, the packed table against page/.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(content-tests tests/host/content_server_test.cpp)
target_link_libraries(content-tests PRIVATE kelvara_packed kelvara_content kelvara_brotlienc GTest::gtest_main)
target_compile_definitions(content-tests PRIVATE KELVARA_PAGE_DIR="${KELVARA_PAGE_DIR}")
gtest_discover_tests(content-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The session that carries a failure out of the event loop, as both shells use it (the origin's addresses are the
# content layer's, tested with the content server above).
add_executable(shell-tests tests/host/shell_test.cpp)
target_link_libraries(shell-tests PRIVATE kelvara_shell GTest::gtest_main)
gtest_discover_tests(shell-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The rendering path chosen from real renderer strings, and the watch over the GPU path's first frames.
add_executable(rendering-path-tests tests/host/rendering_path_test.cpp tests/host/paint_watch_test.cpp)
target_link_libraries(rendering-path-tests PRIVATE kelvara_rendering_path GTest::gtest_main)
target_compile_definitions(rendering-path-tests PRIVATE KELVARA_PAGE_DIR="${KELVARA_PAGE_DIR}")
gtest_discover_tests(rendering-path-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# The origin server's rules: which connections it closes and when, and the path it takes as sent.
add_executable(origin-server-tests tests/host/origin_server_test.cpp)
target_link_libraries(origin-server-tests PRIVATE kelvara_origin_server GTest::gtest_main)
gtest_discover_tests(origin-server-tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# Answering against a bare Brotli decode (run by hand, not part of ctest).
find_package(benchmark REQUIRED)
add_executable(bench-content tests/bench/content_bench.cpp)
target_link_libraries(bench-content PRIVATE kelvara_packed kelvara_content benchmark::benchmark)
