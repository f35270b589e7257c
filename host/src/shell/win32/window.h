// The main window: created from its description, then borderless over the monitor it opened on.
#pragma once

#include "shell/shell.h"

#include <windows.h>

#include <memory>
#include <span>
#include <type_traits>

namespace kelvara::shell::win32 {

struct WindowDestroyer {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using WindowPtr = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct IconDestroyer {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// A 32-bit RGBA PNG as an icon of its own size. Throws SetupError when the system cannot read it.
IconPtr icon_from_png(std::span<const unsigned char> png, int size);

// Creates the window (hidden) with the description's title, icon and client size in logical pixels at
// the DPI of the monitor it opens on; `procedure` gets `context` in WM_NCCREATE's CREATESTRUCT.
// Throws SetupError.
WindowPtr create_window(const WindowDescription& description, HICON icon, WNDPROC procedure, void* context);

// Borderless over the whole monitor the window is on (the taskbar included).
void cover_monitor(HWND window);

// The style of a window that is not full screen: a caption, a system menu, a minimise and a maximise box,
// a sizing border only when it is resizable.
DWORD windowed_style(bool resizable);

}  // namespace kelvara::shell::win32
