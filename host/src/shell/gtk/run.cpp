// The Linux shell: one GTK 3 window filled by a WebKitGTK web view whose only way out is the in-process
// origin server, set as its HTTP proxy.
#define G_LOG_DOMAIN "kelvara-system"

#include "shell/gtk/automation.h"
#include "shell/gtk/gl_probe.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gtk_session.h"
#include "shell/gtk/log.h"
#include "shell/gtk/origin_server.h"
#include "shell/gtk/paint_watchdog.h"
#include "shell/gtk/rendering_path.h"
#include "shell/gtk/view.h"
#include "shell/gtk/window.h"
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kelvara::shell {
namespace {

using namespace gtk;

// How long the window waits for the GL probe beyond the web context's own set-up, which the probe runs
// beside. It normally answers in tens of milliseconds; a probe that takes longer costs the GL path only.
constexpr std::chrono::milliseconds gl_probe_patience{2000};

// GTK, WebKit and the origin server's connections need descriptors. Below a few dozen the program fails in
// ways it cannot report (a GLib assertion at 20, a window that never paints at 24), so a lower limit is
// raised as far as the system allows, and a start that cannot get enough says so.
constexpr rlim_t descriptors_needed = 512;

void ensure_descriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= descriptors_needed) return;
    if (limit.rlim_max < descriptors_needed)
        throw SetupError("only " + std::to_string(limit.rlim_max) +
                         " file descriptors are allowed; the program needs " + std::to_string(descriptors_needed));
    limit.rlim_cur = descriptors_needed;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw SetupError(std::string("cannot raise the file descriptor limit: ") + g_strerror(errno));
}

// Stops the fatal-log writer looking at a session that is gone.
struct WatchedSession {
    explicit WatchedSession(const Session& session) { watch_session(&session); }
    WatchedSession(const WatchedSession&) = delete;
    WatchedSession& operator=(const WatchedSession&) = delete;
    ~WatchedSession() { watch_session(nullptr); }
};

}  // namespace

void run(const AppDescription& app) {
    accept_arguments();
    install_log_writer();
    record_exit_status_at_exit();
    ensure_descriptors();
    // The program name is what GTK gives the window as its X11 WM_CLASS and Wayland app id: the application
    // id, so that docks match the window with the installed desktop entry of the same name.
    g_set_prgname(app.identifier.c_str());
    g_set_application_name(app.window.title.c_str());
    // No arguments of the program's own: GTK sees none either.
    if (!gtk_init_check(nullptr, nullptr)) throw SetupError("cannot open the display");
    // A path the test build is told to take leaves nothing to ask the display's GL.
    std::optional<RenderingPath> forced = forced_rendering_path();
    std::optional<GlProbe> gl_probe;
    if (!forced) gl_probe = probe_display_gl(gdk_display_get_default());

    std::unique_ptr<GMainLoop, Releaser<g_main_loop_unref>> loop(g_main_loop_new(nullptr, FALSE));
    GtkSession session(loop.get(), app);
    WatchedSession watched(session);

    OriginServer origin_server(app.content, app.origin);
    GObjectPtr<WebKitWebContext> context = make_context(app, origin_server);
    WindowPtr window = make_window(app.window, session);
    auto waiting = std::chrono::steady_clock::now();
    RenderingPath path = forced ? *forced : choose_rendering_path(await_gl(*gl_probe, gl_probe_patience));
    std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - waiting;
    g_debug("rendering path: %s (waited %.1f ms for the GL probe)", to_string(path), waited.count());
    GObjectPtr<GtkWidget> view = make_view(context.get(), session, path);
    allow_automation(context.get(), session, view.get());
    // The GPU path can leave the view empty for good on some machines; the watchdog takes the CPU path then.
    PaintWatchdog watchdog(view.get(), session, path);
    gtk_container_add(GTK_CONTAINER(window.get()), view.get());

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view.get()), (app.origin + "/").c_str());
    // Keys reach the page from the start, without a first click.
    gtk_widget_grab_focus(view.get());
    gtk_widget_show_all(window.get());
    gtk_window_present(GTK_WINDOW(window.get()));
    // From here the window and the watch hold the view: one the watch replaces is let go of entirely, so that
    // its web process ends.
    view.reset();

    g_main_loop_run(loop.get());
    session.rethrow_failure();
}

}  // namespace kelvara::shell
