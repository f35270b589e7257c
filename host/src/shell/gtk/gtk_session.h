// What the GTK shell's signal handlers share with run(): the platform-free session (the page shown, the
// first failure), the loop a failure or a close request ends, and the fixed description they act on.
#pragma once

#include "shell/session.h"
#include "shell/shell.h"

#include <gtk/gtk.h>

#include <string>

namespace kelvara::shell::gtk {

struct GtkSession : Session {
    GtkSession(GMainLoop* main_loop, const AppDescription& app)
        : Session([main_loop] { g_main_loop_quit(main_loop); }),
          loop(main_loop),
          origin(app.origin),
          window(app.window) {}

    GMainLoop* loop;
    std::string origin;  // "http://kelvara.localhost"
    WindowDescription window;
    GtkWidget* view_for_driver = nullptr;  // the test build: the view, until a driver's session takes it
};

}  // namespace kelvara::shell::gtk
