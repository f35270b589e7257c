#include "shell/win32/window.h"

#include "shell/win32/dpi.h"
#include "shell/win32/errors.h"
#include "shell/win32/text.h"

#include <vector>

namespace kelvara::shell::win32 {
namespace {

constexpr wchar_t class_name[] = L"kelvara-system";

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
    window_class.lpszClassName = class_name;
    // No background brush: the web view paints the whole client area.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw SetupError("cannot register the window class: " + describe_last_error());
}

}  // namespace

DWORD windowed_style(bool resizable) {
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    return style;
}

IconPtr icon_from_png(std::span<const unsigned char> png, int size) {
    // The system reads PNG images in icon resources (Vista and later); it wants a writable buffer.
    std::vector<BYTE> bytes(png.begin(), png.end());
    HICON icon = CreateIconFromResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), TRUE, 0x00030000, size, size,
                                          LR_DEFAULTCOLOR);
    if (!icon) throw SetupError("cannot read the window icon: " + describe_last_error());
    return IconPtr(icon);
}

WindowPtr create_window(const WindowDescription& description, HICON icon, WNDPROC procedure, void* context) {
    register_class(procedure);
    const DWORD style = windowed_style(description.resizable);
    // The system picks the place; the size follows once the window knows its monitor's DPI.
    HWND raw = CreateWindowExW(0, class_name, widen(description.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), context);
    if (!raw) throw SetupError("cannot create the window: " + describe_last_error());
    WindowPtr window(raw);

    SendMessageW(raw, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(raw, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    const RECT rect = window_rect_for(description.width, description.height, style, dpi_of(raw));
    SetWindowPos(raw, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return window;
}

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

}  // namespace kelvara::shell::win32
