// The one dialog the program ever shows: the WebView2 runtime is missing.
#pragma once

#include <string>

namespace kelvara::shell::win32 {

// The system task dialog "Error", owned by no window, with one OK button; returns when it closes.
// Its link opens the runtime's download page with the system's default handler.
void show_missing_runtime_dialog() noexcept;

// How a start without the runtime ends: the dialog, then the SetupError "could not find the WebView2 Runtime",
// with `detail` in brackets when one is given.
[[noreturn]] void fail_for_missing_runtime(const std::string& detail = {});

}  // namespace kelvara::shell::win32
