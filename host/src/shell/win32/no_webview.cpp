// The view of a build made without the WebView2 SDK: it says so instead of showing an empty window.
#include "shell/win32/view.h"

namespace kelvara::shell::win32 {

std::unique_ptr<View> open_view(HWND, const AppDescription&, Session&) {
    throw SetupError("built without WebView2 support");
}

}  // namespace kelvara::shell::win32
