// What differs between the program and its test build, chosen by the sources a build lists:
// no_automation.cpp for the program, which allows no automation and reads no arguments; automation.cpp for
// the test build, which WebKitWebDriver starts and drives through the program's own view, so what the tests
// see is what the user gets (same settings, same origin, same window).
#pragma once

#include "shell/gtk/rendering_path.h"
#include "shell/gtk/gtk_session.h"

#include <webkit2/webkit2.h>

#include <optional>

namespace kelvara::shell::gtk {

// The program ignores any arguments; the test build throws SetupError unless it has --automation alone.
void accept_arguments();

// The view's "is-controlled-by-automation".
bool controlled_by_automation();

// Whether the web view keeps its website data in memory only. The program keeps a profile in folders of its
// own; the test build, like WebKit's own browser under a driver, writes none, so a session leaves nothing on
// disk and nothing for the web view's processes to finish writing when it ends.
bool website_data_in_memory();

// Lets a driver's session take `view` (and end the program by closing it).
void allow_automation(WebKitWebContext* context, GtkSession& session, GtkWidget* view);

// The same for `view`, made to take the place of `old_view`: the driver gets it instead, if it has not taken
// a view yet.
void hand_over_automation(GtkSession& session, GtkWidget* old_view, GtkWidget* view);

// The rendering path the test build was told to take, if any.
std::optional<RenderingPath> forced_rendering_path();

// The test build leaves its exit status where the tests read it, since the driver reaps the process: at its
// normal exit and at a library's fatal error, once this was called (once, at start-up).
void record_exit_status_at_exit();

}  // namespace kelvara::shell::gtk
