// The view of a build made without the WebView2 SDK: it says so instead of showing an empty window.
// Without the loader it can only read the registry to tell a missing runtime from the missing view.
#include "shell/win32/missing_runtime_dialog.h"
#include "shell/win32/runtime.h"
#include "shell/win32/view.h"

namespace kelvara::shell::win32 {

std::unique_ptr<View> open_view(HWND, const AppDescription&, Session&) {
    if (!webview2_runtime_installed()) fail_for_missing_runtime();
    throw SetupError("built without WebView2 support");
}

}  // namespace kelvara::shell::win32
