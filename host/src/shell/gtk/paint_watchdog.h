// The GTK side of the watch over the GPU path's first frames (paint_watch.h decides): after the page has
// loaded, small snapshots of the view at the times the watch asks for, and a new view on the CPU path with the
// page loaded again when none of them shows the page.
#pragma once

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/gtk_session.h"
#include "shell/gtk/paint_watch.h"
#include "shell/gtk/rendering_path.h"

#include <gtk/gtk.h>

#include <optional>

namespace kelvara::shell::gtk {

class PaintWatchdog {
public:
    // Watches `view`, drawing on `path`, from its first finished load; it must not outlive the session. It
    // holds a reference to the view, and after a switch to the CPU path to the view that replaced it.
    PaintWatchdog(GtkWidget* view, GtkSession& session, RenderingPath path);
    PaintWatchdog(const PaintWatchdog&) = delete;
    PaintWatchdog& operator=(const PaintWatchdog&) = delete;
    ~PaintWatchdog();

private:
    static void on_load_changed(GtkWidget* view, int event, gpointer self);
    static gboolean on_time_to_look(gpointer self);
    void loaded();
    void look();
    void schedule();

    GObjectPtr<GtkWidget> view_;
    GtkSession& session_;
    RenderingPath path_;
    gulong handler_ = 0;
    bool started_ = false;
    bool switched_ = false;  // until the page has loaded again after the switch
    PaintWatch::Clock::time_point loaded_at_;
    std::optional<PaintWatch> watch_;
    GSourcePtr timer_;
};

}  // namespace kelvara::shell::gtk
