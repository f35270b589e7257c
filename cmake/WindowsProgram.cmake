# The Windows program: the Win32 shell, its resources, and the WebView2 view when the SDK is given.
enable_language(RC)

set(win32_dir ${CMAKE_CURRENT_SOURCE_DIR}/host/src/shell/win32)

# The shell's helpers that need no window (unit-tested under Wine).
add_library(kelvara_win32 STATIC
  ${win32_dir}/dpi.cpp
  ${win32_dir}/errors.cpp
  ${win32_dir}/response.cpp
  ${win32_dir}/runtime.cpp
  ${win32_dir}/text.cpp)
target_include_directories(kelvara_win32 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/host/src)
target_compile_definitions(kelvara_win32 PUBLIC UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(kelvara_win32 PUBLIC kelvara_shell kelvara_content advapi32 user32 gdi32)

# The window icon as bytes, for the same seam as on Linux (the icon group below is for the system).
set(KELVARA_ICON_PNG ${CMAKE_CURRENT_SOURCE_DIR}/host/icons/32x32.png)
if(MSVC)
  set(app_icon ${CMAKE_CURRENT_BINARY_DIR}/app_icon.obj)
  add_custom_command(OUTPUT ${app_icon}
    COMMAND kelvara-pack object ${kelvara_coff_machine} ${KELVARA_ICON_PNG} kelvara_app_icon_png ${app_icon}
    DEPENDS kelvara-pack ${KELVARA_ICON_PNG}
    VERBATIM)
  set_source_files_properties(${app_icon} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
else()
  set(app_icon ${CMAKE_CURRENT_BINARY_DIR}/app_icon.S)
  configure_file(host/src/app_icon.S.in ${app_icon} @ONLY)
  set_source_files_properties(${app_icon} PROPERTIES OBJECT_DEPENDS ${KELVARA_ICON_PNG})
endif()

# Icon group, version information and manifest.
set(KELVARA_ICON_ICO ${CMAKE_CURRENT_SOURCE_DIR}/host/icons/icon.ico)
set(KELVARA_MANIFEST ${win32_dir}/app.manifest)
configure_file(${win32_dir}/app.rc.in ${CMAKE_CURRENT_BINARY_DIR}/app.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/app.rc PROPERTIES
  OBJECT_DEPENDS "${KELVARA_ICON_ICO};${KELVARA_MANIFEST}")
if(NOT MSVC)
  # UTF-8 source text.
  set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")
endif()

# The program but its view and its icon bytes, compiled once for the program and the tests' build that
# brings a view of its own (cmake/WindowsTests.cmake).
add_library(kelvara_win32_program OBJECT
  host/src/main.cpp
  ${win32_dir}/run.cpp
  ${win32_dir}/window.cpp
  ${win32_dir}/missing_runtime_dialog.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/app.rc)
target_link_libraries(kelvara_win32_program PUBLIC kelvara_win32 kelvara_packed comctl32 shell32 ole32)

add_executable(kelvara-system WIN32 ${app_icon})
set_target_properties(kelvara-system PROPERTIES OUTPUT_NAME ${KELVARA_PROGRAM_NAME})  # cmake/Identity.cmake
target_link_libraries(kelvara-system PRIVATE kelvara_win32_program)
if(MSVC)
  # main() as the entry of a GUI program; the manifest is the one in the resources, nothing merged in.
  target_link_options(kelvara-system PRIVATE /ENTRY:mainCRTStartup /MANIFEST:NO)
else()
  # Symbols stripped: they are most of a static mingw-w64 program's size. No link time in the header, so two
  # builds of the same sources are the same file. The linker's map says which libraries went into it, for the
  # test that each has its notice (tests/windows/notices.test.mjs).
  set(KELVARA_LINK_MAP ${CMAKE_CURRENT_BINARY_DIR}/kelvara-system.map)
  target_link_options(kelvara-system PRIVATE -s LINKER:--no-insert-timestamp LINKER:-Map=${KELVARA_LINK_MAP})
endif()

include(cmake/WebView2.cmake)
if(KELVARA_WITH_WEBVIEW2)
  target_sources(kelvara-system PRIVATE ${win32_dir}/webview.cpp)
  target_link_libraries(kelvara-system PRIVATE kelvara_webview2 shlwapi)
else()
  target_sources(kelvara-system PRIVATE ${win32_dir}/no_webview.cpp)
endif()

include(cmake/WindowsPackage.cmake)
