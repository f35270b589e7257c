// The Windows shell: one Win32 window, borderless over its monitor, filled by the web view.
#include "shell/shell.h"
#include "shell/win32/dpi.h"
#include "shell/win32/errors.h"
#include "shell/win32/view.h"
#include "shell/win32/window.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <memory>

namespace kelvara::shell {
namespace {

using namespace win32;

// The single-threaded apartment WebView2 and the shell's link opening need on this thread.
class ComApartment {
public:
    ComApartment() {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(result)) throw SetupError("cannot initialise COM: " + describe(result));
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { CoUninitialize(); }
};

// The window and the view inside it, torn down view first.
class MainWindow {
public:
    MainWindow(const AppDescription& app, Session& session) : session_(session), description_(app.window) {
        icon_ = icon_from_png(app.window.icon_png, 32);
        window_ = create_window(app.window, icon_.get(), &MainWindow::procedure, this);
        if (description_.fullscreen) cover_monitor(window_.get());
        // Files dropped on the window are taken here and dropped: they mean nothing to the program.
        DragAcceptFiles(window_.get(), TRUE);
        ShowWindow(window_.get(), SW_SHOW);
        SetForegroundWindow(window_.get());
        SetFocus(window_.get());
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow() { view_.reset(); }

    HWND handle() const { return window_.get(); }

    void show(std::unique_ptr<View> view) {
        view_ = std::move(view);
        fit_view();
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, wparam, lparam);
        try {
            return self->handle(window, message, wparam, lparam);
        } catch (...) {
            self->session_.fail(std::current_exception());
            return 0;
        }
    }

    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_CLOSE:
                // Alt+F4 or the taskbar: the program ends at once; the window goes with the teardown.
                PostQuitMessage(0);
                return 0;
            case WM_DESTROY:
                if (view_) view_.reset();
                PostQuitMessage(0);
                return 0;
            case WM_SIZE:
                if (!view_) return 0;
                if (wparam == SIZE_MINIMIZED) {
                    // Behind the taskbar the page draws nothing and its game loop is throttled.
                    minimised_ = true;
                    view_->show(false);
                    return 0;
                }
                fit_view();
                if (minimised_) {
                    minimised_ = false;
                    view_->show(true);
                    // The keys go back to the page. Activation may come before or after this size; when
                    // it comes after, WM_SETFOCUS does it, and a restore without activation takes none.
                    if (GetActiveWindow() == window) view_->focus();
                }
                return 0;
            case WM_SETFOCUS:
                if (view_) view_->focus();
                return 0;
            case WM_DPICHANGED:
            case WM_DISPLAYCHANGE:
                // A new scale or resolution: still exactly over the monitor, without taking the activation
                // from the program the user may have switched to.
                if (description_.fullscreen) {
                    cover_monitor(window);
                    return 0;
                }
                if (message == WM_DPICHANGED) {
                    const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
                    return 0;
                }
                break;
            case WM_DROPFILES: DragFinish(reinterpret_cast<HDROP>(wparam)); return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // The view over the whole client area.
    void fit_view() {
        RECT client;
        GetClientRect(window_.get(), &client);
        view_->fit(client);
    }

    Session& session_;
    WindowDescription description_;
    IconPtr icon_;
    WindowPtr window_;
    std::unique_ptr<View> view_;
    bool minimised_ = false;  // the view was hidden with the window
};

}  // namespace

void accept_arguments(int, char**) {}

void run(const AppDescription& app) {
    make_dpi_aware(system_dpi_calls());
    ComApartment com;
    Session session([] { PostQuitMessage(0); });
    MainWindow window(app, session);
    window.show(open_view(window.handle(), app, session));

    MSG message;
    while (true) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) throw RunError("the message loop failed: " + describe_last_error());
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    session.rethrow_failure();
}

}  // namespace kelvara::shell
