// What the window and its web view share: the session that carries a failure out of the message loop,
// and the seam to the view itself (the WebView2 view, or the refusal of a build without it).
#pragma once

#include "shell/shell.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

namespace kelvara::shell::win32 {

// No exception may cross a window procedure or a COM call back into the system: they are kept here, the
// loop is ended, and run() throws the first one after the loop.
struct Session {
    bool page_shown = false;  // the first navigation finished: failures from now on are run errors
    std::exception_ptr error;

    // Once the page is up, a failure is a run error whatever step raised it (a runtime call failing in
    // the middle of a game is not a failure to set the program up).
    void fail(std::exception_ptr failure) noexcept {
        if (!error) {
            error = failure;
            if (page_shown) {
                try {
                    std::rethrow_exception(failure);
                } catch (const SetupError& setup) {
                    error = as_run_error(setup.what());
                } catch (...) {
                }
            }
        }
        PostQuitMessage(0);
    }
    template <typename Error>
    void fail(const std::string& what) noexcept {
        try {
            fail(std::make_exception_ptr(Error(what)));
        } catch (...) {
            fail(std::current_exception());  // out of memory while building the message
        }
    }
    // A setup error until the page is up, a run error after.
    void fail_while_running(const std::string& what) noexcept { fail<SetupError>(what); }

private:
    static std::exception_ptr as_run_error(const char* what) noexcept {
        try {
            return std::make_exception_ptr(RunError(what));
        } catch (...) {
            return std::current_exception();
        }
    }
};

class View {
public:
    virtual ~View() = default;
    // Covers the window's client area (in device pixels).
    virtual void fit(const RECT& client) noexcept = 0;
    // Gives the page the keyboard.
    virtual void focus() noexcept = 0;
};

// Starts the web view in the window and points it at the application origin. When no WebView2 runtime can
// be found it shows the "Error" dialog and throws SetupError; it throws SetupError too when it cannot even
// begin; what fails later reaches the session.
std::unique_ptr<View> open_view(HWND window, const AppDescription& app, Session& session);

}  // namespace kelvara::shell::win32
