// A view that shows nothing and never fails, for a test build of the program: with it the real window
// runs its message loop under Wine, where no WebView2 runtime exists.
#include "shell/win32/view.h"

namespace kelvara::shell::win32 {

std::unique_ptr<View> open_view(HWND, const AppDescription&, Session&) {
    struct Empty final : View {
        void fit(const RECT&) noexcept override {}
        void focus() noexcept override {}
        void show(bool) override {}
    };
    return std::make_unique<Empty>();
}

}  // namespace kelvara::shell::win32
