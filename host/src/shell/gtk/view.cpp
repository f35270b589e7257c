#include "shell/gtk/view.h"

#include "shell/gtk/automation.h"
#include "shell/gtk/policy.h"

#include <memory>
#include <string>

namespace kelvara::shell::gtk {
namespace {

// A GPU composites the page's layers cheaply: WebKit's own default. GL run on the CPU draws the game at
// a few frames a second at 1080p where WebKit's CPU path holds 60 (BENCHMARKS.md).
WebKitHardwareAccelerationPolicy acceleration_policy(RenderingPath path) {
    return path == RenderingPath::accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                              : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* session = static_cast<GtkSession*>(data);
    if (event == WEBKIT_LOAD_FINISHED && !session->failed()) session->page_is_shown();
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
    auto* session = static_cast<GtkSession*>(data);
    if (session->page_shown()) return FALSE;
    session->fail<SetupError>(std::string("cannot load ") + (uri ? uri : "the page") + ": " +
                              (error ? error->message : "unknown error"));
    return TRUE;
}

// A setup error while the page loads, a run error once it is up (the session tells them apart).
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* session = static_cast<GtkSession*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was terminated";
    const std::string what = std::string("the web view's process ") + why;
    session->fail<SetupError>(session->page_shown() ? what : what + " while the page was loading");
}

// The program writes no files: a download (a link with a download attribute, a video's own menu, an answer
// the view cannot show) is cancelled as it starts, before anything reaches the disk.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// Profile folders named after the identifier, or, in the test build, none at all.
GObjectPtr<WebKitWebsiteDataManager> make_website_data(const AppDescription& app) {
    if (website_data_in_memory())
        return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    GFreePtr<char> data_dir(g_build_filename(g_get_user_data_dir(), app.identifier.c_str(), nullptr));
    GFreePtr<char> cache_dir(g_build_filename(g_get_user_cache_dir(), app.identifier.c_str(), nullptr));
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
}

}  // namespace

GObjectPtr<WebKitWebContext> make_context(const AppDescription& app, const OriginServer& origin_server) {
    GObjectPtr<WebKitWebsiteDataManager> data = make_website_data(app);
    if (!data) throw SetupError("cannot create the web view's profile");

    std::string proxy = origin_server.proxy_uri();
    std::unique_ptr<WebKitNetworkProxySettings, Releaser<webkit_network_proxy_settings_free>> proxy_settings(
        webkit_network_proxy_settings_new(proxy.c_str(), nullptr));
    webkit_website_data_manager_set_network_proxy_settings(data.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           proxy_settings.get());

    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!context) throw SetupError("cannot create the web view's context");
    g_signal_connect(context.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
    return context;
}

GObjectPtr<GtkWidget> make_view(WebKitWebContext* context, GtkSession& session, RenderingPath path) {
    GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-javascript", TRUE, "enable-developer-extras", FALSE, "media-playback-requires-user-gesture", FALSE,
        "hardware-acceleration-policy", acceleration_policy(path), nullptr));
    GObjectPtr<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    auto* view = static_cast<GtkWidget*>(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(), "website-policies", policies.get(),
        "zoom-level", 1.0, "is-controlled-by-automation", controlled_by_automation(), nullptr));
    if (!view) throw SetupError("cannot create the web view");
    GObjectPtr<GtkWidget> owned(GTK_WIDGET(g_object_ref_sink(view)));

    apply_policy(view, session);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &session);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &session);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &session);
    return owned;
}

// A new view rather than the old one told the new policy: on WebKitGTK 2.50 the policy and a reload recover a
// view that got no frame, but on 2.54 a view whose policy became NEVER paints nothing more once it loads again
// (healthy or not); a view made on the CPU path paints on both.
GObjectPtr<GtkWidget> switch_to_cpu_path(GtkWidget* view, GtkSession& session) {
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
    GObjectPtr<GtkWidget> cpu = make_view(context, session, RenderingPath::cpu);
    hand_over_automation(session, view, cpu.get());
    GtkWidget* parent = gtk_widget_get_parent(view);
    // Whatever the old view does as it goes (its web process ending) is no failure of the session.
    g_signal_handlers_disconnect_by_data(view, &session);
    gtk_widget_destroy(view);
    if (parent) gtk_container_add(GTK_CONTAINER(parent), cpu.get());
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(cpu.get()), (session.origin + "/").c_str());
    gtk_widget_show(cpu.get());
    gtk_widget_grab_focus(cpu.get());
    return cpu;
}

}  // namespace kelvara::shell::gtk
