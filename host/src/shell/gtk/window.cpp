#include "shell/gtk/window.h"

#include "shell/gtk/glib_ptr.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <span>
#include <string>

namespace kelvara::shell::gtk {
namespace {

bool wm_supports_fullscreen(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_widget_get_screen(window);
    // A display other than X11, such as Wayland, falls through to true: this hint exists only on
    // X11.
    if (GDK_IS_X11_SCREEN(screen))
        return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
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
    // The loader owns the pixbuf it returns; the added reference keeps the image alive once the
    // loader is released on return.
    return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// A window manager honours full screen only for a resizable window (a fixed one pins its size hints),
// so the window stays resizable for GTK and is held at its own size by explicit size hints while it is
// not full screen. GTK's own fixed size (gtk_window_set_resizable(FALSE)) is the larger of that size and
// the last size the window manager gave: when openbox's configure at the screen's size arrived after GTK
// had laid the window out, the window stayed fixed at the screen's size.
void hold_size(GtkWindow* window, const WindowDescription& description, bool held) {
    if (!held) {
        gtk_window_set_geometry_hints(window, nullptr, nullptr, static_cast<GdkWindowHints>(0));
        return;
    }
    GdkGeometry size{};
    size.min_width = size.max_width = static_cast<int>(description.width);
    size.min_height = size.max_height = static_cast<int>(description.height);
    gtk_window_set_geometry_hints(window, nullptr, &size,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* session = static_cast<GtkSession*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        bool fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        const WindowDescription& description = session->window;
        hold_size(GTK_WINDOW(widget), description, !fullscreen && !description.resizable);
        if (!fullscreen)
            gtk_window_resize(GTK_WINDOW(widget), static_cast<int>(description.width),
                              static_cast<int>(description.height));
    }
    return FALSE;
}

// A close request ends the program at once: nothing to confirm, nothing to save.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    g_main_loop_quit(static_cast<GtkSession*>(data)->loop);
    // TRUE stops GTK from destroying the window itself, which leaves that to the WindowPtr.
    return TRUE;
}

}  // namespace

WindowPtr make_window(const WindowDescription& description, GtkSession& session) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) throw SetupError("cannot create the window");
    // GTK holds the first reference to a toplevel; this second one belongs to the WindowPtr, so a
    // throw further down still destroys the window.
    WindowPtr window(GTK_WIDGET(g_object_ref(widget)));
    GtkWindow* gtk_window = GTK_WINDOW(widget);

    gtk_window_set_title(gtk_window, description.title.c_str());
    gtk_window_set_icon(gtk_window, decode_icon(description.icon_png).get());
    gtk_window_set_default_size(gtk_window, static_cast<int>(description.width), static_cast<int>(description.height));
    gtk_window_set_resizable(gtk_window, description.resizable);

    if (description.fullscreen) {
        if (wm_supports_fullscreen(widget)) {
            // Set before the request even when the description says fixed; on_window_state takes
            // it back on leaving full screen.
            gtk_window_set_resizable(gtk_window, TRUE);
            gtk_window_fullscreen(gtk_window);
        } else {
            // No window manager to ask: cover the monitor at its origin, without decorations.
            GdkDisplay* display = gtk_widget_get_display(widget);
            GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
            // A display need not have a primary monitor; the one at 0,0 then stands in.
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

}  // namespace kelvara::shell::gtk
