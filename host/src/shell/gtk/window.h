// The program's one window: titled, with its icon, full screen on its monitor.
#pragma once

#include "releaser.h"
#include "shell/gtk/gtk_session.h"

#include <gtk/gtk.h>

#include <memory>

namespace kelvara::shell::gtk {

// The window destroyed, and the reference its owner holds let go.
inline void destroy_window(GtkWidget* window) {
    gtk_widget_destroy(window);
    g_object_unref(window);
}
using WindowPtr = std::unique_ptr<GtkWidget, Releaser<destroy_window>>;

// The window from its description; a close request ends the session's loop. Throws SetupError.
WindowPtr make_window(const WindowDescription& description, GtkSession& session);

}  // namespace kelvara::shell::gtk
