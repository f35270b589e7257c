/* The smallest WebKitGTK window that shows a page: the yardstick for the program's start-up and memory.
   Usage: bench-minimal-webview FILE.html [never|always]  (hardware acceleration policy, default: WebKit's). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

/* Opens a full-screen GTK window around a web view, loads the file named on the command line and
   runs the main loop until the window is asked to close. The delete handler receives the loop as
   its user data and quits it. It returns TRUE so that GTK does not destroy the window itself; main
   does that once the loop has returned. */
static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer loop) {
    (void)window;
    (void)event;
    g_main_loop_quit(loop);
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        g_printerr("usage: %s FILE.html [never|always]\n", argv[0]);
        return 2;
    }
    gtk_init(NULL, NULL);
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "minimal-webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_window_fullscreen(GTK_WINDOW(window));

    WebKitSettings* settings = webkit_settings_new();
    /* Any other third argument, or none, leaves the default policy untouched. */
    if (argc > 2 && g_str_equal(argv[2], "never"))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (argc > 2 && g_str_equal(argv[2], "always"))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    /* The view holds its own reference to the settings, so this one can be dropped. */
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);

    gchar* uri = g_filename_to_uri(argv[1], NULL, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), loop);
    gtk_widget_show_all(window);
    g_main_loop_run(loop);
    gtk_widget_destroy(window);
    g_main_loop_unref(loop);
    return 0;
}
