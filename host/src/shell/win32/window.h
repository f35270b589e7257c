// The program's one window: created from its description, borderless over the monitor it opened on, and filled
// by the web view; its window procedure keeps the view fitted, focused and shown as the window changes.
#pragma once

#include "releaser.h"
#include "shell/session.h"
#include "shell/shell.h"
#include "shell/win32/view.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace kelvara::shell::win32 {

using WindowPtr = std::unique_ptr<std::remove_pointer_t<HWND>, Releaser<DestroyWindow>>;
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, Releaser<DestroyIcon>>;

// The window and the view inside it, torn down view first: the view's own window is a child of this one and
// the runtime's controller must be closed while its parent is still there. Shown, in front and focused once
// made; a failure in its window procedure goes to the session, which ends the loop. Throws SetupError.
class MainWindow {
public:
    MainWindow(const AppDescription& app, Session& session);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    HWND handle() const { return window_.get(); }

    // Puts the view in the window, over its whole client area.
    void show(std::unique_ptr<View> view);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void fit_view(HWND window);
    // The view, then the window, each once: from the destructor, or when the constructor fails after the
    // window was made. Every member is still alive for the messages DestroyWindow sends.
    void tear_down() noexcept;

    // Declared in the order they are made; tear_down(), not the order of destruction, decides how they go.
    Session& session_;
    WindowDescription description_;
    IconPtr icon_;      // outlives the window that shows it
    WindowPtr window_;  // empty once the window is destroyed, whoever destroyed it
    std::unique_ptr<View> view_;
    bool minimised_ = false;  // the view was hidden with the window
};

}  // namespace kelvara::shell::win32
