#include "shell/win32/dpi.h"

#include <cmath>

namespace kelvara::shell::win32 {
namespace {

constexpr int process_per_monitor_dpi_aware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE

template <typename Function>
Function* find(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!handle) handle = LoadLibraryW(module);  // systems without the search flags (Windows 7 unpatched)
    return handle ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

}  // namespace

DpiCalls system_dpi_calls() {
    DpiCalls calls;
    if (auto* f = find<BOOL WINAPI(DPI_AWARENESS_CONTEXT)>(L"user32.dll", "SetProcessDpiAwarenessContext"))
        calls.set_context = f;
    if (auto* f = find<HRESULT WINAPI(int)>(L"shcore.dll", "SetProcessDpiAwareness")) calls.set_awareness = f;
    if (auto* f = find<BOOL WINAPI()>(L"user32.dll", "SetProcessDPIAware")) calls.set_aware = f;
    calls.last_error = &GetLastError;
    return calls;
}

DpiAwareness make_dpi_aware(const DpiCalls& calls) {
    if (calls.set_context) {
        // Version 2 also scales the non-client area and dialogs; systems before 1703 reject it as an
        // invalid parameter, and then version 1 is what they have.
        for (auto [context, awareness] :
             {std::pair{DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, DpiAwareness::per_monitor_v2},
              std::pair{DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, DpiAwareness::per_monitor}}) {
            if (calls.set_context(context)) return awareness;
            if (calls.last_error && calls.last_error() == ERROR_ACCESS_DENIED) return DpiAwareness::already_set;
        }
    }
    if (calls.set_awareness) {
        const HRESULT result = calls.set_awareness(process_per_monitor_dpi_aware);
        if (SUCCEEDED(result)) return DpiAwareness::per_monitor;
        if (result == E_ACCESSDENIED) return DpiAwareness::already_set;
    }
    if (calls.set_aware && calls.set_aware()) return DpiAwareness::system;
    return DpiAwareness::unaware;
}

UINT dpi_of(HWND window) {
    using GetDpiForWindow = UINT WINAPI(HWND);
    static auto* for_window = find<GetDpiForWindow>(L"user32.dll", "GetDpiForWindow");
    if (for_window) {
        if (const UINT dpi = for_window(window)) return dpi;
    }
    // Before Windows 10 1607: the system DPI, which is what a window of a process that could not be made
    // per-monitor aware is drawn at.
    if (HDC screen = GetDC(nullptr)) {
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        if (dpi > 0) return static_cast<UINT>(dpi);
    }
    return USER_DEFAULT_SCREEN_DPI;
}

int scaled(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI)); }

}  // namespace kelvara::shell::win32
