# The Linux program: the GTK 3 + WebKitGTK 4.1 shell and its in-process origin server.
# One module to a call. Given several, CMake's FindPkgConfig (3.31 in Debian 13) keeps the -isystem folders it takes
# out of their flags for this configure only and caches the flags unparsed, so the next configure passes those
# folders as flags instead and everything is compiled again; Debian 13's libsoup brings one through krb5-gssapi
# (-isystem /usr/include/mit-krb5). WebKitGTK's module requires gtk+-3.0, so WEBKIT carries GTK's flags as well.
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)

# Which way the web view draws: the choice itself is plain C++ (and tested as such); the probe that asks
# the display's GL for its renderer belongs to the GTK shell.
add_library(kelvara_rendering_path STATIC host/src/shell/gtk/rendering_path.cpp host/src/shell/gtk/paint_watch.cpp)
target_include_directories(kelvara_rendering_path PUBLIC host/src)
find_package(Threads REQUIRED)
add_library(kelvara_gl_probe STATIC host/src/shell/gtk/gl_probe.cpp)
target_link_libraries(kelvara_gl_probe PUBLIC kelvara_rendering_path PkgConfig::WEBKIT PkgConfig::EGL Threads::Threads)

add_library(kelvara_origin_server STATIC host/src/shell/gtk/origin_server.cpp)
target_include_directories(kelvara_origin_server PUBLIC host/src)
target_link_libraries(kelvara_origin_server PUBLIC kelvara_content PkgConfig::SOUP)
# Its reading of what a client sends (request lines, which connections to close) is plain C++, which the fuzz
# target compiles too.
target_sources(kelvara_origin_server PRIVATE host/src/shell/gtk/origin_server_reading.cpp)

# The window icon goes into the executable as bytes; reassembled whenever the picture changes.
set(KELVARA_ICON_PNG ${CMAKE_CURRENT_SOURCE_DIR}/host/icons/32x32.png)
configure_file(host/src/app_icon.S.in ${CMAKE_CURRENT_BINARY_DIR}/app_icon.S @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/app_icon.S PROPERTIES OBJECT_DEPENDS ${KELVARA_ICON_PNG})

# The program's executable, and the test build that allows automation (with the tests), made the same way:
# kelvara_add_linux_program(TARGET [AUTOMATION]). The two differ only in the one source each lists; the rest is
# compiled once for both.
add_library(kelvara_gtk_shell OBJECT
  host/src/main.cpp
  host/src/shell/gtk/run.cpp
  host/src/shell/gtk/window.cpp
  host/src/shell/gtk/view.cpp
  host/src/shell/gtk/policy.cpp
  host/src/shell/gtk/log.cpp
  host/src/shell/gtk/paint_watchdog.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/app_icon.S)
target_link_libraries(kelvara_gtk_shell PUBLIC kelvara_shell kelvara_origin_server kelvara_packed kelvara_gl_probe
  PkgConfig::WEBKIT)
function(kelvara_add_linux_program target)
  if("AUTOMATION" IN_LIST ARGN)
    set(variant host/src/shell/gtk/automation.cpp)
  else()
    set(variant host/src/shell/gtk/no_automation.cpp)
  endif()
  add_executable(${target} ${variant})
  target_link_libraries(${target} PRIVATE kelvara_gtk_shell)
endfunction()

kelvara_add_linux_program(kelvara-system)
set_target_properties(kelvara-system PROPERTIES OUTPUT_NAME ${KELVARA_PROGRAM_NAME})  # cmake/Identity.cmake
# The linker's map says which libraries went into the shipped program, for the test that each has its notice in the
# package's copyright file (tests/package/).
set(KELVARA_LINK_MAP ${CMAKE_CURRENT_BINARY_DIR}/kelvara-system.map)
target_link_options(kelvara-system PRIVATE LINKER:-Map=${KELVARA_LINK_MAP})
