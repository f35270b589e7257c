// The program's one window: titled, with its icon, full screen on its monitor.
#pragma once

#include "shell/gtk/gtk_session.h"

#include <gtk/gtk.h>

#include <memory>

namespace kelvara::shell::gtk {

struct WidgetDestroyer {
    void operator()(GtkWidget* widget) const noexcept {
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    }
};
using WindowPtr = std::unique_ptr<GtkWidget, WidgetDestroyer>;

// The window from its description; a close request ends the session's loop. Throws SetupError.
WindowPtr make_window(const WindowDescription& description, GtkSession& session);

}  // namespace kelvara::shell::gtk
