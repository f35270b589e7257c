#include "shell/win32/window.h"

#include "identity.h"
#include "shell/win32/dpi.h"
#include "shell/win32/errors.h"
#include "shell/win32/text.h"

#include <shellapi.h>

#include <exception>
#include <span>
#include <utility>
#include <vector>

namespace kelvara::shell::win32 {
namespace {

// The logical client size as a window size at `dpi`, borders and caption included.
RECT window_rect_for(double width, double height, DWORD style, UINT dpi) {
    RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
    using AdjustForDpi = BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT);
    static auto* adjust_for_dpi = reinterpret_cast<AdjustForDpi*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (!(adjust_for_dpi && adjust_for_dpi(&rect, style, FALSE, 0, dpi))) AdjustWindowRectEx(&rect, style, FALSE, 0);
    return rect;
}

void register_class(WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = identity::window_class;
    // No background brush: the web view paints the whole client area.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw SetupError("cannot register the window class: " + describe_last_error());
}

// The style of a window that is not full screen: a caption, a system menu, a minimise and a maximise box, a
// sizing border only when it is resizable.
DWORD windowed_style(bool resizable) {
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    return style;
}

// A 32-bit RGBA PNG as an icon of its own size. Throws SetupError when the system cannot read it.
IconPtr icon_from_png(std::span<const unsigned char> png, int size) {
    // The system reads PNG images in icon resources (Vista and later); it wants a writable buffer.
    std::vector<BYTE> bytes(png.begin(), png.end());
    HICON icon = CreateIconFromResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), TRUE, 0x00030000, size, size,
                                          LR_DEFAULTCOLOR);
    if (!icon) throw SetupError("cannot read the window icon: " + describe_last_error());
    return IconPtr(icon);
}

// Creates the window (hidden) with the description's title, icon and client size in logical pixels at the DPI of
// the monitor it opens on; `procedure` gets `context` in WM_NCCREATE's CREATESTRUCT. Throws SetupError.
WindowPtr create_window(const WindowDescription& description, HICON icon, WNDPROC procedure, void* context) {
    register_class(procedure);
    const DWORD style = windowed_style(description.resizable);
    // The system picks the place; the size follows once the window knows its monitor's DPI.
    HWND raw = CreateWindowExW(0, identity::window_class, widen(description.title).c_str(), style, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr),
                               context);
    if (!raw) throw SetupError("cannot create the window: " + describe_last_error());
    WindowPtr window(raw);

    SendMessageW(raw, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(raw, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    const RECT rect = window_rect_for(description.width, description.height, style, dpi_of(raw));
    SetWindowPos(raw, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return window;
}

// Borderless over the whole monitor the window is on (the taskbar included).
void cover_monitor(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        throw SetupError("cannot find the window's monitor: " + describe_last_error());
    // A popup keeps its system menu and minimise box, so Alt+F4 and the taskbar entry's menu still work.
    const LONG_PTR state = GetWindowLongPtrW(window, GWL_STYLE) & (WS_VISIBLE | WS_MINIMIZE);
    SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | state);
    const RECT& area = monitor.rcMonitor;
    if (IsIconic(window)) {
        // Minimised, the window's place is the one it is restored to, in work-area coordinates.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (!GetWindowPlacement(window, &placement))
            throw SetupError("cannot read the window's placement: " + describe_last_error());
        placement.rcNormalPosition = area;
        OffsetRect(&placement.rcNormalPosition, monitor.rcMonitor.left - monitor.rcWork.left,
                   monitor.rcMonitor.top - monitor.rcWork.top);
        placement.flags = 0;
        placement.showCmd = SW_SHOWMINNOACTIVE;
        if (!SetWindowPlacement(window, &placement))
            throw SetupError("cannot place the window: " + describe_last_error());
        return;
    }
    // Never activates or raises it: a change of display or scale must not pull the program in front of
    // the one the user switched to.
    SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

}  // namespace

MainWindow::MainWindow(const AppDescription& app, Session& session) : session_(session), description_(app.window) {
    icon_ = icon_from_png(app.window.icon_png, 32);
    window_ = create_window(app.window, icon_.get(), &MainWindow::procedure, this);
    try {
        if (description_.fullscreen) cover_monitor(window_.get());
    } catch (...) {
        // No destructor runs for an object whose constructor threw: the window must go while this one is whole.
        tear_down();
        throw;
    }
    // Files dropped on the window are taken here and dropped: they mean nothing to the program.
    DragAcceptFiles(window_.get(), TRUE);
    ShowWindow(window_.get(), SW_SHOW);
    SetForegroundWindow(window_.get());
    SetFocus(window_.get());
}

MainWindow::~MainWindow() { tear_down(); }

void MainWindow::tear_down() noexcept {
    // The view first: it closes the runtime's controller and its child window while their parent is up, and
    // the messages the window gets while it is destroyed find no view to pass on to.
    view_.reset();
    // DestroyWindow sends WM_DESTROY and WM_NCDESTROY; the window procedure still reaches a whole MainWindow.
    window_.reset();
}

void MainWindow::show(std::unique_ptr<View> view) {
    view_ = std::move(view);
    fit_view(window_.get());
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // The window's last message: from here on it leads to no MainWindow, whichever message comes and
        // whenever the object goes, and the handle is not the program's to destroy again.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        static_cast<void>(self->window_.release());
        return DefWindowProcW(window, message, wparam, lparam);
    }
    try {
        return self->handle(window, message, wparam, lparam);
    } catch (...) {
        self->session_.fail(std::current_exception());
        return 0;
    }
}

LRESULT MainWindow::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            // Alt+F4 or the taskbar: the program ends at once; the window goes with the teardown.
            PostQuitMessage(0);
            return 0;
        case WM_DESTROY:
            // Destroyed by the teardown, the view is already gone; destroyed by anyone else, it goes now,
            // while its parent is still there, and the loop ends.
            view_.reset();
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
            fit_view(window);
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
void MainWindow::fit_view(HWND window) {
    RECT client;
    if (!GetClientRect(window, &client)) return;  // no window to fit: nothing to show either
    view_->fit(client);
}

}  // namespace kelvara::shell::win32
