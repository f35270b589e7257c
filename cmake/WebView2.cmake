# The WebView2 SDK: the unpacked Microsoft.Web.WebView2 NuGet package, given by path
# (KELVARA_WEBVIEW2_SDK_DIR) or, where the .NET SDK is installed, restored by its own client at the version
# tools/windows/webview2-sdk.proj pins, into this build folder. Nothing of it is kept in the project.
# With the SDK: the interface target kelvara_webview2, WebView2Loader.dll beside the program, and
# KELVARA_WITH_WEBVIEW2 set. Without: the program is built without its web view, said in one line.
set(KELVARA_WEBVIEW2_SDK_DIR "" CACHE PATH
  "The unpacked Microsoft.Web.WebView2 NuGet package (holding build/native/include/WebView2.h); empty: restored with dotnet")
find_program(KELVARA_DOTNET dotnet)
set(KELVARA_WITH_WEBVIEW2 OFF)
set(webview2_sdk "${KELVARA_WEBVIEW2_SDK_DIR}")
if(NOT webview2_sdk AND KELVARA_DOTNET)
  set(project_file ${CMAKE_CURRENT_SOURCE_DIR}/tools/windows/webview2-sdk.proj)
  file(STRINGS ${project_file} version_line REGEX "<KelvaraWebView2Version>")
  string(REGEX MATCH "[0-9][0-9.]+[0-9]" webview2_version "${version_line}")
  set(packages ${CMAKE_CURRENT_BINARY_DIR}/nuget)
  set(webview2_sdk ${packages}/microsoft.web.webview2/${webview2_version})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${project_file})
  if(NOT EXISTS ${webview2_sdk}/build/native/include/WebView2.h)
    message(STATUS "Restoring Microsoft.Web.WebView2 ${webview2_version} from NuGet")
    # The restore's own files go to the build folder too; the source tree stays as it is.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
              ${KELVARA_DOTNET} restore ${project_file} --packages ${packages}
              -p:BaseIntermediateOutputPath=${packages}/obj/
      RESULT_VARIABLE restored OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
    if(NOT restored EQUAL 0 OR NOT EXISTS ${webview2_sdk}/build/native/include/WebView2.h)
      message(FATAL_ERROR "dotnet could not restore Microsoft.Web.WebView2 ${webview2_version}:\n${restore_output}\n"
        "Give the unpacked package with -DKELVARA_WEBVIEW2_SDK_DIR=<folder>.")
    endif()
  endif()
endif()
if(NOT webview2_sdk)
  message(STATUS "No WebView2 SDK (no dotnet to restore it, no KELVARA_WEBVIEW2_SDK_DIR): "
    "the program is built without its web view")
  return()
endif()
set(KELVARA_WITH_WEBVIEW2 ON)

set(sdk_native ${webview2_sdk}/build/native)
set(KELVARA_WEBVIEW2_INCLUDE_DIR ${sdk_native}/include)
if(NOT EXISTS ${KELVARA_WEBVIEW2_INCLUDE_DIR}/WebView2.h)
  message(FATAL_ERROR "${webview2_sdk} holds no build/native/include/WebView2.h: give the root of the "
    "unpacked Microsoft.Web.WebView2 package as KELVARA_WEBVIEW2_SDK_DIR")
endif()
message(STATUS "WebView2 SDK: ${webview2_sdk}")
# The licence that every copy of the loader takes along, the package's notices, and the package's version, for the
# third-party notices (cmake/WindowsPackage.cmake).
set(KELVARA_WEBVIEW2_NOTICES ${webview2_sdk}/LICENSE.txt)
if(EXISTS ${webview2_sdk}/NOTICE.txt)
  list(APPEND KELVARA_WEBVIEW2_NOTICES ${webview2_sdk}/NOTICE.txt)
endif()
file(GLOB nuspec ${webview2_sdk}/*.nuspec)
set(KELVARA_WEBVIEW2_VERSION "")
if(nuspec)
  file(STRINGS ${nuspec} version_line REGEX "<version>")
  string(REGEX REPLACE ".*<version>([^<]+)</version>.*" "\\1" KELVARA_WEBVIEW2_VERSION "${version_line}")
endif()

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
if(processor MATCHES "^(amd64|x86_64|x64)$")
  set(sdk_arch x64)
elseif(processor MATCHES "^(arm64|aarch64)$")
  set(sdk_arch arm64)
else()
  set(sdk_arch x86)
endif()

add_library(kelvara_webview2 INTERFACE)
target_include_directories(kelvara_webview2 SYSTEM INTERFACE ${KELVARA_WEBVIEW2_INCLUDE_DIR}
  ${CMAKE_CURRENT_BINARY_DIR}/webview2)
if(NOT MSVC)
  # WebView2.h includes "EventToken.h"; mingw-w64 spells that header eventtoken.h, and a Linux file system tells
  # the two apart. A one-line header in the build folder forwards to the toolchain's own (include_next, so a
  # file system that ignores case does not find this header again).
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/webview2/EventToken.h
    CONTENT "#include_next <eventtoken.h>\n")
endif()

# MSVC may link the loader into the program; otherwise it is loaded from beside the program at run time.
option(KELVARA_WEBVIEW2_STATIC_LOADER "Link WebView2LoaderStatic.lib into the program (MSVC)" OFF)
if(KELVARA_WEBVIEW2_STATIC_LOADER)
  set(KELVARA_WEBVIEW2_STATIC_LIB ${sdk_native}/${sdk_arch}/WebView2LoaderStatic.lib)
  if(NOT EXISTS ${KELVARA_WEBVIEW2_STATIC_LIB})
    message(FATAL_ERROR "No build/native/${sdk_arch}/WebView2LoaderStatic.lib in ${webview2_sdk}")
  endif()
  target_link_libraries(kelvara_webview2 INTERFACE ${KELVARA_WEBVIEW2_STATIC_LIB} version)
  target_compile_definitions(kelvara_webview2 INTERFACE KELVARA_WEBVIEW2_STATIC_LOADER)
else()
  set(KELVARA_WEBVIEW2_LOADER ${sdk_native}/${sdk_arch}/WebView2Loader.dll)
  if(NOT EXISTS ${KELVARA_WEBVIEW2_LOADER})
    message(FATAL_ERROR "No build/native/${sdk_arch}/WebView2Loader.dll in ${webview2_sdk}")
  endif()
  add_custom_command(TARGET kelvara-system POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KELVARA_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:kelvara-system>
    VERBATIM)
endif()

# Every interface identifier the header declares, read from the header itself: the SDK ships them only in
# libraries made for MSVC, and MSVC's __uuidof is not portable. The same file works for any SDK version.
set(header ${KELVARA_WEBVIEW2_INCLUDE_DIR}/WebView2.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
file(READ ${header} text)
string(REGEX MATCHALL "MIDL_INTERFACE\\(\"[0-9A-Fa-f-]+\"\\)[ \t\r\n]+ICoreWebView2[A-Za-z0-9_]*" interfaces "${text}")
set(lines "")
foreach(match IN LISTS interfaces)
  string(REGEX REPLACE ".*\"([0-9A-Fa-f-]+)\".*" "\\1" guid "${match}")
  string(REGEX REPLACE ".*[ \t\r\n](ICoreWebView2[A-Za-z0-9_]*)$" "\\1" name "${match}")
  # "9224476E-D8C3-4EB7-BB65-2FD7792B27CE": 8, 4 and 4 hex digits, then eight bytes.
  string(SUBSTRING "${guid}" 0 8 data1)
  string(SUBSTRING "${guid}" 9 4 data2)
  string(SUBSTRING "${guid}" 14 4 data3)
  set(bytes "")
  foreach(offset 19 21 24 26 28 30 32 34)
    string(SUBSTRING "${guid}" ${offset} 2 byte)
    list(APPEND bytes "0x${byte}")
  endforeach()
  list(JOIN bytes ", " bytes)
  string(APPEND lines "template <> constexpr GUID iid_of<${name}>() "
    "{ return {0x${data1}, 0x${data2}, 0x${data3}, {${bytes}}}; }\n")
endforeach()
# The browser version the SDK was made for, which the environment options report.
set(target_version "")
if(EXISTS ${KELVARA_WEBVIEW2_INCLUDE_DIR}/WebView2EnvironmentOptions.h)
  file(STRINGS ${KELVARA_WEBVIEW2_INCLUDE_DIR}/WebView2EnvironmentOptions.h version_line
    REGEX "define[ \t]+CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
  string(REGEX MATCH "L\"([0-9.]+)\"" found "${version_line}")
  set(target_version "${CMAKE_MATCH_1}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/webview2/webview2_iids.h CONTENT [[
// Generated from the SDK's WebView2.h by cmake/WebView2.cmake: each interface's identifier.
#pragma once

#include <WebView2.h>

namespace kelvara::shell::win32 {

template <typename Interface>
constexpr GUID iid_of();

@lines@
// The browser version the SDK was made for ("" when the SDK does not say).
inline constexpr wchar_t sdk_browser_version[] = L"@target_version@";

}  // namespace kelvara::shell::win32
]] @ONLY)
