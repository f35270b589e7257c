// The Windows shell: one Win32 window, borderless over its monitor, filled by the web view; this file starts it
// and runs its message loop.
#include "shell/shell.h"
#include "shell/win32/dpi.h"
#include "shell/win32/errors.h"
#include "shell/win32/view.h"
#include "shell/win32/window.h"

#include <windows.h>
#include <objbase.h>

namespace kelvara::shell {
namespace {

using namespace win32;

// The single-threaded apartment WebView2 and the shell's link opening need on this thread.
class ComApartment {
public:
    ComApartment() {
        check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), "cannot initialise COM",
              "CoInitializeEx");
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { CoUninitialize(); }
};

}  // namespace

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
