// Runs the program's own origin server without a window, for browser tests that use it as their proxy.
// Prints "PORT <n>" once it listens; serves until standard input ends or SIGTERM/SIGINT arrives.
#include "content/content_server.h"
#include "shell/gtk/origin_server.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <exception>

namespace {

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

gboolean on_stdin(gint fd, GIOCondition, gpointer loop) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0 || (n < 0 && errno == EINTR)) return G_SOURCE_CONTINUE;
    return quit(loop);
}

}  // namespace

int main() {
    try {
        kelvara::shell::gtk::OriginServer server(kelvara::content::packed_table(), "http://kelvara.localhost");
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_unix_signal_add(SIGTERM, quit, loop);
        g_unix_signal_add(SIGINT, quit, loop);
        g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, loop);
        std::printf("PORT %u\n", static_cast<unsigned>(server.port()));
        std::fflush(stdout);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelvara-serve: %s\n", error.what());
        return 1;
    }
}
