// The web view: its context (the profile folders and the origin server as its only proxy), its settings,
// and what its loading tells the session.
#pragma once

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/origin_server.h"
#include "shell/gtk/rendering_path.h"
#include "shell/gtk/gtk_session.h"

#include <webkit2/webkit2.h>

namespace kelvara::shell::gtk {

// Profile folders named after the identifier, in the user's data and cache folders (in the test build, website
// data in memory only); the origin server as the HTTP proxy of every request. Throws SetupError.
GObjectPtr<WebKitWebContext> make_context(const AppDescription& app, const OriginServer& origin_server);

// A view drawing on `path`, with its policy applied; the first load shows the page or fails the session's
// start, and the web process ending fails the session. Throws SetupError.
GObjectPtr<GtkWidget> make_view(WebKitWebContext* context, GtkSession& session, RenderingPath path);

// Replaces a view made on the GPU path by a new one on the CPU path, in the same context and the same place in
// the window, and loads the application origin's page there. The old view is destroyed (its web process ends
// with it) and tells the session nothing more. Throws SetupError.
GObjectPtr<GtkWidget> switch_to_cpu_path(GtkWidget* view, GtkSession& session);

}  // namespace kelvara::shell::gtk
