// The test build only (kelvara-system-automation): WebKitWebDriver starts it with --automation and drives
// the program's own view. Never installed: the shipped program allows no automation.
#include "shell/gtk/automation.h"

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/log.h"
#include "version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kelvara::shell::gtk {
namespace {

// The driver's session gets the one view there is; a second browsing context is refused, as the program
// never opens a second window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* session = static_cast<GtkSession*>(data);
    GtkWidget* view = std::exchange(session->view_for_driver, nullptr);
    return view ? WEBKIT_WEB_VIEW(view) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* automation, gpointer data) {
    auto* session = static_cast<GtkSession*>(data);
    std::unique_ptr<WebKitApplicationInfo, Releaser<webkit_application_info_unref>> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), session->window.title.c_str());
    webkit_application_info_set_version(info.get(), version_major, version_minor, version_patch);
    webkit_automation_session_set_application_info(automation, info.get());
    g_signal_connect(automation, "create-web-view", G_CALLBACK(on_automation_create_view), session);
}

// The driver ends its session by closing the view: the program ends as if the window had been closed.
void on_view_close(WebKitWebView*, gpointer data) { g_main_loop_quit(static_cast<GtkSession*>(data)->loop); }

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

}  // namespace

// The program itself takes no arguments, so main() hands none on: the test build reads its own from the
// kernel's copy of its command line (the arguments after the program's name, each ended by a NUL).
void accept_arguments() {
    gchar* raw = nullptr;
    gsize size = 0;
    if (!g_file_get_contents("/proc/self/cmdline", &raw, &size, nullptr))
        throw SetupError("this test build cannot read its arguments");
    GFreePtr<gchar> text(raw);
    const std::string_view line(text.get(), size);
    const std::string_view arguments = line.substr(std::min(line.find('\0') + 1, line.size()));
    if (arguments != std::string_view("--automation\0", 13))
        throw SetupError("this test build runs only under WebKitWebDriver (--automation)");
}

bool controlled_by_automation() { return true; }

bool website_data_in_memory() { return true; }

void allow_automation(WebKitWebContext* context, GtkSession& session, GtkWidget* view) {
    session.view_for_driver = view;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &session);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &session);
}

void hand_over_automation(GtkSession& session, GtkWidget* old_view, GtkWidget* view) {
    if (session.view_for_driver == old_view) session.view_for_driver = view;
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &session);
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

void record_exit_status_at_exit() {
    on_exit(record_exit_status_on_exit, nullptr);
    before_fatal_exit(record_exit_status);
}

}  // namespace kelvara::shell::gtk
