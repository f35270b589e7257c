// Per-monitor DPI awareness, made at run time so the program starts on every Windows version: each
// newer call is looked up by name and, where it is missing or refused, the next older one is tried.
#pragma once

#include <windows.h>

#include <functional>

namespace kelvara::shell::win32 {

enum class DpiAwareness {
    per_monitor_v2,  // Windows 10 1703 and later
    per_monitor,     // Windows 8.1 and later (also Windows 10 before 1703)
    system,          // Vista and later
    already_set,     // someone set it before (a manifest or a host process): the system refuses a change
    unaware,
};

// The calls the steps use; empty where the system has none.
struct DpiCalls {
    std::function<BOOL(DPI_AWARENESS_CONTEXT)> set_context;  // SetProcessDpiAwarenessContext (user32)
    std::function<HRESULT(int)> set_awareness;               // SetProcessDpiAwareness (shcore)
    std::function<BOOL()> set_aware;                         // SetProcessDPIAware (user32)
    std::function<DWORD()> last_error;                       // GetLastError
};

// The system's own calls, found by name.
DpiCalls system_dpi_calls();

// Takes the newest awareness the system grants; an ACCESS_DENIED answer means it was set already.
DpiAwareness make_dpi_aware(const DpiCalls& calls);

// The DPI a window is shown at (96 where the system cannot say).
UINT dpi_of(HWND window);

// Logical pixels at a DPI, rounded to the nearest device pixel.
int scaled(double logical, UINT dpi);

}  // namespace kelvara::shell::win32
