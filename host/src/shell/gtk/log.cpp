#include "shell/gtk/log.h"

#include "fatal.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace kelvara::shell::gtk {
namespace {

std::atomic<const Session*> watched{nullptr};
std::atomic<void (*)(int)> fatal_exit_hook{nullptr};

// WebKit ends the process through GLib's fatal error log when a web process dies while it is being
// launched (a broken install, a sandbox that cannot start). Such an end must read like any other failed
// start: one line and the fatal status, not a trap. No exception can cross WebKit's C frames, so this ends
// the process itself.
//
// Only a fatal error is the program's to tell on its error stream. Warnings that the libraries log stay off
// it: a local client of the origin server can provoke them (a negative Content-Length makes GObject warn).
// Debug messages go where GLib sends them, which is nowhere unless G_MESSAGES_DEBUG asks for them.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if (level & G_LOG_LEVEL_ERROR) {
        std::string message = "fatal error";
        for (gsize i = 0; i < count; i++) {
            if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].value) {
                message = fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                               : std::string(static_cast<const char*>(fields[i].value),
                                                             static_cast<std::size_t>(fields[i].length));
            }
        }
        std::replace(message.begin(), message.end(), '\n', ' ');
        const Session* session = watched;
        write_fatal(session && session->page_shown() ? Failure::run : Failure::setup, message);
        if (auto* hook = fatal_exit_hook.load()) hook(fatal_status);
        _exit(fatal_status);
    }
    if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) return g_log_writer_default(level, fields, count, data);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void install_log_writer() {
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(write_log, nullptr, nullptr); });
}

void watch_session(const Session* session) { watched = session; }

void before_fatal_exit(void (*hook)(int status)) { fatal_exit_hook = hook; }

}  // namespace kelvara::shell::gtk
