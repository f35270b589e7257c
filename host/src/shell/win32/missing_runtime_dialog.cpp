#include "shell/win32/missing_runtime_dialog.h"

#include "shell/shell.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

namespace kelvara::shell::win32 {
namespace {

constexpr wchar_t download_page[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";

constexpr wchar_t text[] = L"Could not find the WebView2 Runtime.\n\n"
                           L"Make sure it is installed, or download it from "
                           L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">"
                           L"https://developer.microsoft.com/microsoft-edge/webview2/</a>\n\n"
                           L"You may have it installed on another user account, but it is not available for this one.";

HRESULT CALLBACK on_notification(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
    // Only the dialog's own link is ever opened.
    if (notification == TDN_HYPERLINK_CLICKED && lparam &&
        std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), download_page) == 0)
        ShellExecuteW(nullptr, L"open", download_page, nullptr, nullptr, SW_SHOWNORMAL);
    return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() noexcept {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.hInstance = GetModuleHandleW(nullptr);
    // Cancellation lets Escape (and the title bar's close button) close it like OK.
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text;
    config.pfCallback = &on_notification;
    // Nothing to do when it cannot be shown: the start fails with its one line all the same.
    TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

void fail_for_missing_runtime(const std::string& detail) {
    show_missing_runtime_dialog();
    throw SetupError("could not find the WebView2 Runtime" + (detail.empty() ? "" : " (" + detail + ")"));
}

}  // namespace kelvara::shell::win32
