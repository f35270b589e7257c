// The Linux shell: one GTK 3 window filled by a WebKitGTK web view whose only way out is the in-process
// origin server, set as its HTTP proxy.
#define G_LOG_DOMAIN "kelvara-system"

#include "fatal.h"
#include "shell/glib_ptr.h"
#include "shell/gtk/gl_probe.h"
#include "shell/origin_server.h"
#include "shell/rendering_path.h"
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvara::shell {
namespace {

// How long the window waits for the GL probe beyond the web context's own set-up, which the probe runs
// beside. It normally answers in tens of milliseconds; a probe that takes longer costs the GL path only.
constexpr std::chrono::milliseconds gl_probe_patience{2000};

// A GPU composites the page's layers cheaply: WebKit's own default. GL run on the CPU draws the game at
// about 2 frames a second at 1080p where WebKit's CPU path holds 60 (BENCHMARKS.md).
WebKitHardwareAccelerationPolicy acceleration_policy(RenderingPath path) {
    return path == RenderingPath::accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                              : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

struct WidgetDestroyer {
    void operator()(GtkWidget* widget) const noexcept {
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    }
};
using WindowPtr = std::unique_ptr<GtkWidget, WidgetDestroyer>;

struct ProxySettingsFree {
    void operator()(WebKitNetworkProxySettings* settings) const noexcept {
        webkit_network_proxy_settings_free(settings);
    }
};

// Whether the page has been shown, for the fatal-log writer below, which outlives any one run().
std::atomic<bool> page_up{false};

#ifdef KELVARA_AUTOMATION
// The test build is started by WebKitWebDriver through a script that replaces itself with the program, so
// nothing but the program is left for the driver to end; the driver reaps it, and the program leaves its
// exit status where the tests read it (KELVARA_ENGINE_STATUS).
void record_exit_status(int status) {
    const char* file = g_getenv("KELVARA_ENGINE_STATUS");
    if (!file) return;
    std::string partial = std::string(file) + ".new";
    std::string text = std::to_string(status) + "\n";
    if (g_file_set_contents(partial.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr))
        std::rename(partial.c_str(), file);
}

void record_exit_status_on_exit(int status, void*) { record_exit_status(status); }
#else
void record_exit_status(int) {}
#endif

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
                message = fields[i].length < 0
                              ? std::string(static_cast<const char*>(fields[i].value))
                              : std::string(static_cast<const char*>(fields[i].value),
                                            static_cast<std::size_t>(fields[i].length));
            }
        }
        std::replace(message.begin(), message.end(), '\n', ' ');
        write_fatal(page_up ? Failure::run : Failure::setup, message);
        record_exit_status(fatal_status);
        _exit(fatal_status);
    }
    if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) return g_log_writer_default(level, fields, count, data);
    return G_LOG_WRITER_HANDLED;
}

// GTK, WebKit and the origin server's connections need descriptors. Below a few dozen the program fails in
// ways it cannot report (a GLib assertion at 20, a window that never paints at 24), so a lower limit is
// raised as far as the system allows, and a start that cannot get enough says so.
constexpr rlim_t descriptors_needed = 512;

void ensure_descriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= descriptors_needed) return;
    if (limit.rlim_max < descriptors_needed)
        throw SetupError("only " + std::to_string(limit.rlim_max) + " file descriptors are allowed; the program needs " +
                         std::to_string(descriptors_needed));
    limit.rlim_cur = descriptors_needed;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw SetupError(std::string("cannot raise the file descriptor limit: ") + g_strerror(errno));
}

// What the signal handlers share with run(): the loop to end and the error that ended it.
struct Session {
    GMainLoop* loop = nullptr;
#ifdef KELVARA_AUTOMATION
    GtkWidget* view = nullptr;  // not yet handed to a driver's session
#endif
    std::string origin;
    WindowDescription window;
    bool page_shown = false;  // the first load finished: failures from now on are run errors
    std::exception_ptr error;

    template <typename Error>
    void fail(const std::string& what) {
        if (!error) error = std::make_exception_ptr(Error(what));
        g_main_loop_quit(loop);
    }
};

bool wm_supports_fullscreen(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GDK_IS_X11_SCREEN(screen))
        return gdk_x11_screen_supports_net_wm_hint(
            screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
#endif
    (void)window;
    return true;
}

GObjectPtr<GdkPixbuf> decode_icon(std::span<const unsigned char> png) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) throw SetupError("cannot decode the window icon: no PNG loader");
    GError* raw = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw) ||
        !gdk_pixbuf_loader_close(loader.get(), &raw)) {
        GErrorPtr error(raw);
        if (!error) gdk_pixbuf_loader_close(loader.get(), nullptr);
        throw SetupError(std::string("cannot decode the window icon: ") + (error ? error->message : "bad PNG"));
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) throw SetupError("cannot decode the window icon: empty image");
    return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// A window manager honours full screen only for a resizable window (a fixed one pins its size hints),
// so the window may be resized exactly while it is full screen and is fixed at its own size otherwise.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* session = static_cast<Session*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        bool fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        gtk_window_set_resizable(GTK_WINDOW(widget), fullscreen || session->window.resizable);
        if (!fullscreen)
            gtk_window_resize(GTK_WINDOW(widget), static_cast<int>(session->window.width),
                              static_cast<int>(session->window.height));
    }
    return FALSE;
}

// A close request ends the program at once: nothing to confirm, nothing to save.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    g_main_loop_quit(static_cast<Session*>(data)->loop);
    return TRUE;
}

bool is_in_origin(const std::string& origin, const char* uri) {
    if (!uri) return false;
    std::string_view address(uri);
    return address.substr(0, origin.size()) == origin &&
           (address.size() == origin.size() || address[origin.size()] == '/' ||
            address[origin.size()] == '?' || address[origin.size()] == '#');
}

// The view never leaves the application origin and never opens a second window. This is also what keeps
// a file dropped on the window from replacing the page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* session = static_cast<Session*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        if (!is_in_origin(session->origin, webkit_uri_request_get_uri(request))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* session = static_cast<Session*>(data);
    if (event == WEBKIT_LOAD_FINISHED && !session->error) session->page_shown = page_up = true;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    auto* session = static_cast<Session*>(data);
    if (session->page_shown) return FALSE;
    session->fail<SetupError>(std::string("cannot load ") + (uri ? uri : "the page") + ": " +
                              (error ? error->message : "unknown error"));
    return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* session = static_cast<Session*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                          : "was terminated";
    std::string what = std::string("the web view's process ") + why;
    if (session->page_shown)
        session->fail<RunError>(what);
    else
        session->fail<SetupError>(what + " while the page was loading");
}

// The window stays full screen whatever the page does: leaving an element's full screen (a clip's
// controls) must not take the window out of it.
gboolean on_leave_fullscreen(WebKitWebView*, gpointer) { return TRUE; }

// Page pixels stay logical pixels: nothing may zoom the view.
void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0)
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
}

GObjectPtr<WebKitWebContext> make_context(const AppDescription& app, const OriginServer& origin_server) {
    GFreePtr<char> data_dir(g_build_filename(g_get_user_data_dir(), app.identifier.c_str(), nullptr));
    GFreePtr<char> cache_dir(g_build_filename(g_get_user_cache_dir(), app.identifier.c_str(), nullptr));
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    if (!data) throw SetupError("cannot create the web view's profile");

    std::string proxy = origin_server.proxy_uri();
    std::unique_ptr<WebKitNetworkProxySettings, ProxySettingsFree> proxy_settings(
        webkit_network_proxy_settings_new(proxy.c_str(), nullptr));
    webkit_website_data_manager_set_network_proxy_settings(data.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           proxy_settings.get());

    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!context) throw SetupError("cannot create the web view's context");
    return context;
}

#ifdef KELVARA_AUTOMATION
// The test build only: WebKitWebDriver drives the program's own view, so what the tests see is what the
// user gets (same settings, same origin, same window). The shipped program never allows automation.
constexpr bool controlled_by_automation = true;

// The driver's session gets the one view there is; a second browsing context is refused, as the program
// never opens a second window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* session = static_cast<Session*>(data);
    GtkWidget* view = std::exchange(session->view, nullptr);
    return view ? WEBKIT_WEB_VIEW(view) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* automation, gpointer data) {
    auto* session = static_cast<Session*>(data);
    std::unique_ptr<WebKitApplicationInfo, Releaser<webkit_application_info_unref>> info(
        webkit_application_info_new());
    webkit_application_info_set_name(info.get(), session->window.title.c_str());
    webkit_application_info_set_version(info.get(), KELVARA_VERSION_MAJOR, KELVARA_VERSION_MINOR,
                                        KELVARA_VERSION_PATCH);
    webkit_automation_session_set_application_info(automation, info.get());
    g_signal_connect(automation, "create-web-view", G_CALLBACK(on_automation_create_view), session);
}

// The driver ends its session by closing the view: the program ends as if the window had been closed.
void on_view_close(WebKitWebView*, gpointer data) { g_main_loop_quit(static_cast<Session*>(data)->loop); }

void allow_automation(WebKitWebContext* context, Session& session) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &session);
}

// Benchmarks compare both rendering paths on one machine, so the test build can be told which to take
// (KELVARA_RENDERING_PATH=cpu or accelerated); without it, it chooses as the program does.
std::optional<RenderingPath> forced_rendering_path() {
    const char* value = g_getenv("KELVARA_RENDERING_PATH");
    std::string_view forced(value ? value : "");
    if (forced == "cpu") return RenderingPath::cpu;
    if (forced == "accelerated") return RenderingPath::accelerated;
    return std::nullopt;
}
#else
constexpr bool controlled_by_automation = false;

std::optional<RenderingPath> forced_rendering_path() { return std::nullopt; }
#endif

GtkWidget* make_view(WebKitWebContext* context, Session& session, RenderingPath path) {
    GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-javascript", TRUE, "enable-developer-extras", FALSE, "media-playback-requires-user-gesture",
        FALSE, "hardware-acceleration-policy", acceleration_policy(path), nullptr));
    GObjectPtr<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    auto* view = static_cast<GtkWidget*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "settings", settings.get(), "website-policies",
                                                      policies.get(), "zoom-level", 1.0,
                                                      "is-controlled-by-automation", controlled_by_automation,
                                                      nullptr));
    if (!view) throw SetupError("cannot create the web view");
    g_object_ref_sink(view);

    // Dropped files are nothing to this program: without a drop target they reach neither the page
    // nor the view's navigation.
    gtk_drag_dest_unset(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &session);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &session);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &session);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &session);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), &session);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
#ifdef KELVARA_AUTOMATION
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &session);
#endif
    return view;
}

WindowPtr make_window(const WindowDescription& description, Session& session) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) throw SetupError("cannot create the window");
    WindowPtr window(GTK_WIDGET(g_object_ref(widget)));
    GtkWindow* gtk_window = GTK_WINDOW(widget);

    gtk_window_set_title(gtk_window, description.title.c_str());
    gtk_window_set_icon(gtk_window, decode_icon(description.icon_png).get());
    gtk_window_set_default_size(gtk_window, static_cast<int>(description.width),
                                static_cast<int>(description.height));
    gtk_window_set_resizable(gtk_window, description.resizable);

    if (description.fullscreen) {
        if (wm_supports_fullscreen(widget)) {
            gtk_window_set_resizable(gtk_window, TRUE);
            gtk_window_fullscreen(gtk_window);
        } else {
            // No window manager to ask: cover the monitor at its origin, without decorations.
            GdkDisplay* display = gtk_widget_get_display(widget);
            GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
            if (!monitor) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
            if (!monitor) throw SetupError("cannot create the window: no monitor");
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            gtk_window_set_decorated(gtk_window, FALSE);
            gtk_window_move(gtk_window, area.x, area.y);
            gtk_window_set_default_size(gtk_window, area.width, area.height);
        }
    }
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), &session);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &session);
    return window;
}

}  // namespace

void run(const AppDescription& app) {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_writer_func(write_log, nullptr, nullptr);
#ifdef KELVARA_AUTOMATION
        on_exit(record_exit_status_on_exit, nullptr);
#endif
    });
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
    Session session;
    session.loop = loop.get();
    session.origin = app.origin;
    session.window = app.window;

    OriginServer origin_server(app.content, app.origin);
    GObjectPtr<WebKitWebContext> context = make_context(app, origin_server);
    WindowPtr window = make_window(app.window, session);
    auto waiting = std::chrono::steady_clock::now();
    RenderingPath path = forced ? *forced : choose_rendering_path(await_gl(*gl_probe, gl_probe_patience));
    std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - waiting;
    g_debug("rendering path: %s (waited %.1f ms for the GL probe)", to_string(path), waited.count());
    GObjectPtr<GtkWidget> view(make_view(context.get(), session, path));
#ifdef KELVARA_AUTOMATION
    session.view = view.get();
    allow_automation(context.get(), session);
#endif
    gtk_container_add(GTK_CONTAINER(window.get()), view.get());

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view.get()), (app.origin + "/").c_str());
    // Keys reach the page from the start, without a first click.
    gtk_widget_grab_focus(view.get());
    gtk_widget_show_all(window.get());
    gtk_window_present(GTK_WINDOW(window.get()));

    g_main_loop_run(loop.get());
    if (session.error) std::rethrow_exception(session.error);
}

}  // namespace kelvara::shell
