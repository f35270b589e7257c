// What the web view may do: stay inside the application origin, open no second window, take no dropped
// file, keep the page at 100 % and the window full screen.
#pragma once

#include "shell/gtk/gtk_session.h"

#include <gtk/gtk.h>

namespace kelvara::shell::gtk {

void apply_policy(GtkWidget* view, GtkSession& session);

}  // namespace kelvara::shell::gtk
