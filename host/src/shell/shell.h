// What the program asks of a platform shell: one window from a fixed description, filled by a web view
// that shows the application origin, answered from the content table. The shell knows nothing of paths,
// keys or media types; the content server knows nothing of the platform.
#pragma once

#include "content/content_table.h"

#include <span>
#include <stdexcept>
#include <string>

namespace kelvara::shell {

// The window, the web view or the origin server could not be created, or the page could not be shown.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Something failed after the page was up (the web view's process died).
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WindowDescription {
    std::string title;
    double width = 0;  // logical pixels, the size whenever the window is not full screen
    double height = 0;
    bool resizable = false;
    bool fullscreen = false;
    std::span<const unsigned char> icon_png;  // 32x32 RGBA
};

struct AppDescription {
    std::string identifier;  // the application id: the web view's profile folders, the window's WM_CLASS / app id
    std::string origin;      // "http://kelvara.localhost"; the view loads its root
    WindowDescription window;
    content::Table content;
};

// Opens the window, shows the page and runs the event loop until the window closes.
// Throws SetupError or RunError; returns normally when the user closed the window.
void run(const AppDescription& app);

}  // namespace kelvara::shell
