#include "shell/gtk/policy.h"

#include "content/address.h"

#include <webkit2/webkit2.h>

namespace kelvara::shell::gtk {
namespace {

// The view never leaves the application origin and never opens a second window. This is also what keeps
// a file dropped on the window from replacing the page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* session = static_cast<GtkSession*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!content::is_in_origin(session->origin, uri ? uri : "")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// The window stays full screen whatever the page does: leaving an element's full screen (a clip's
// controls) must not take the window out of it.
gboolean on_leave_fullscreen(WebKitWebView*, gpointer) { return TRUE; }

// Page pixels stay logical pixels: nothing may zoom the view.
void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0)
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
}

}  // namespace

void apply_policy(GtkWidget* view, GtkSession& session) {
    // Dropped files are nothing to this program: without a drop target they reach neither the page
    // nor the view's navigation.
    gtk_drag_dest_unset(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &session);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), &session);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
}

}  // namespace kelvara::shell::gtk
