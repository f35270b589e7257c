// Windows error codes as the text of a fatal message, and the calls whose failure the program checks or lives with.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kelvara::shell::win32 {

// "0x80070002": every HRESULT is shown this way, so it can be looked up whatever the system's language.
std::string hex(HRESULT code);

// "0x80070002 (The system cannot find the file specified.)", or just the code when the system has no
// text for it.
std::string describe(HRESULT code);

// The calling thread's last Win32 error, described as above.
std::string describe_last_error();

// Where the program made a call: taken from the caller when it is a default argument, as std::source_location
// is (which Debian 12's clang 14 cannot read in g++ 12's library, so the lint could not check this code).
// g++, clang and MSVC all have these built-ins.
struct CallPlace {
    const char* file = "";  // as the compiler was given it, with the build folder mapped away
    unsigned line = 0;

    static constexpr CallPlace here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept {
        return {file, line};
    }
};

// A failed call as one line that says what could not be done, the code, the call that answered it and where the
// program made that call: "cannot place the web view: 0x80004005 (Unspecified error) in
// ICoreWebView2Controller::put_Bounds at webview.cpp:247". Only the source file's own name is kept, so the text is
// the same whichever folder or compiler built the program.
std::string describe_failure(std::string_view what, HRESULT code, std::string_view call, CallPlace where);

// Throws SetupError with the line above when `result` is a failure: for the calls the program cannot go on
// without. A call made where nothing may throw logs instead (below).
void check(HRESULT result, std::string_view what, std::string_view call, CallPlace where = CallPlace::here());

// For a call the program lives without (the view not following one resize, the focus not moving once): the
// line above goes to the debugger's output, as a library's warnings go to the GTK shell's debug log, and the
// program goes on. The error stream carries only the one fatal line. Returns whether the call succeeded.
bool log_if_failed(HRESULT result, std::string_view what, std::string_view call,
                   CallPlace where = CallPlace::here()) noexcept;

}  // namespace kelvara::shell::win32
