// The program's error stream under GLib: a library's fatal error becomes the program's one line and the
// fatal status; the libraries' warnings stay off it.
#pragma once

#include "shell/session.h"

namespace kelvara::shell::gtk {

// Once per process, before GTK starts.
void install_log_writer();

// The session whose page decides which line a fatal error gets (a setup or a run error); null when none.
void watch_session(const Session* session);

// What to do just before a library's fatal error ends the process, given the status it ends with; nothing
// unless set (the test build leaves the status where its tests read it).
void before_fatal_exit(void (*hook)(int status));

}  // namespace kelvara::shell::gtk
