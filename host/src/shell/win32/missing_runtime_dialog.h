// The one dialog the program ever shows: the WebView2 runtime is missing.
#pragma once

namespace kelvara::shell::win32 {

// The system task dialog "Error", owned by no window, with one OK button; returns when it closes.
// Its link opens the runtime's download page with the system's default handler.
void show_missing_runtime_dialog() noexcept;

}  // namespace kelvara::shell::win32
