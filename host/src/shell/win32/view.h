// What the window and its web view share: the session that carries a failure out of the message loop
// (shell/session.h), and the seam to the view itself (the WebView2 view, or the refusal of a build without it).
#pragma once

#include "shell/session.h"
#include "shell/shell.h"

#include <windows.h>

#include <memory>

namespace kelvara::shell::win32 {

using shell::Session;  // ended through PostQuitMessage

class View {
public:
    virtual ~View() = default;
    // Covers the window's client area (in device pixels).
    virtual void fit(const RECT& client) noexcept = 0;
    // Gives the page the keyboard.
    virtual void focus() noexcept = 0;
    // Shows or hides the view. Hidden, it draws nothing and the page's timers and animations are throttled:
    // the view is a child window and hears nothing of its top-level window being minimised, so it must be
    // told. Throws SetupError when the runtime refuses.
    virtual void show(bool visible) = 0;
};

// Starts the web view in the window and points it at the application origin. When no WebView2 runtime can
// be found it shows the "Error" dialog and throws SetupError; it throws SetupError too when it cannot even
// begin; what fails later reaches the session.
std::unique_ptr<View> open_view(HWND window, const AppDescription& app, Session& session);

}  // namespace kelvara::shell::win32
