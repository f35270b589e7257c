// Drives the watch from the view's load signal and a chain of one-shot timers on the GLib main
// loop. The first finished load starts the watch and arms a timer; a look then draws the view into
// a small image, passes the result to the watch, and either arms the next timer, stops, or swaps
// the view. The handler id belongs to the view currently held, so a swap disconnects it from the
// old view and connects again on the new one. Callbacks carry a bare pointer to the watchdog,
// which must therefore stay at one address.
#define G_LOG_DOMAIN "kelvara-system"

#include "shell/gtk/paint_watchdog.h"

#include "shell/gtk/view.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <utility>

namespace kelvara::shell::gtk {
namespace {

using Clock = PaintWatch::Clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// A view nobody sees gets no frames from WebKit: its window unmapped (another workspace) or minimised.
bool on_screen(GtkWidget* view) {
    if (!gtk_widget_get_mapped(view)) return false;
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(view));
    return window && !(gdk_window_get_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
}

// What GTK would paint of the view, scaled down into a small image: on the GPU path, transparent until a
// frame has arrived.
Look snapshot(GtkWidget* view) {
    std::optional<SnapshotSize> size =
        snapshot_size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
    // A view with no area yet has nothing to judge, so it is reported like a hidden one rather
    // than as a failed paint.
    if (!size) return Look::not_visible;
    std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size->width, size->height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return Look::nothing;
    {
        std::unique_ptr<cairo_t, Releaser<cairo_destroy>> cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), size->scale, size->scale);
        gtk_widget_draw(view, cr.get());
    }
    // Cairo may still hold pending drawing; it must be flushed before the pixels are read
    // directly.
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    if (!data) return Look::nothing;
    const Snapshot picture{size->width,
                           size->height,
                           stride,
                           {data, static_cast<std::size_t>(stride) * static_cast<std::size_t>(size->height)}};
    return shows_page(picture) ? Look::page : Look::nothing;
}

const char* to_string(Look look) {
    return look == Look::page ? "the page" : look == Look::nothing ? "nothing" : "the view off the screen";
}

}  // namespace

PaintWatchdog::PaintWatchdog(GtkWidget* view, GtkSession& session, RenderingPath path)
    : view_(GTK_WIDGET(g_object_ref(view))), session_(session), path_(path) {
    handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

PaintWatchdog::~PaintWatchdog() {
    if (handler_) g_signal_handler_disconnect(view_.get(), handler_);
}

void PaintWatchdog::on_load_changed(GtkWidget*, int event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<PaintWatchdog*>(self)->loaded();
}

// Only the first load of a start is watched: the one after a switch is on the CPU path.
void PaintWatchdog::loaded() {
    if (session_.failed()) return;
    if (started_) {
        if (std::exchange(switched_, false)) g_debug("the page loaded again on the cpu path");
        return;
    }
    started_ = true;
    loaded_at_ = Clock::now();
    watch_ = PaintWatch::start(path_, loaded_at_);
    if (!watch_) {
        g_debug("the page loaded; the %s path is not watched", gtk::to_string(path_));
        return;
    }
    g_debug("the page loaded; watching the %s path's first frames", gtk::to_string(path_));
    schedule();
}

void PaintWatchdog::schedule() {
    // Rounded up so that the timer does not fire before the look is due: 249.3 ms left becomes
    // 250. A time already past gives a negative count, which is raised to 0 because as a guint it
    // would become a huge wait.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(watch_->next_look() - Clock::now());
    // During a look this replaces the source being dispatched; the G_SOURCE_REMOVE returned
    // afterwards applies to that old source, not to the new one.
    timer_.reset(g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, wait.count()))));
    g_source_set_callback(timer_.get(), on_time_to_look, this, nullptr);
    g_source_attach(timer_.get(), nullptr);
}

gboolean PaintWatchdog::on_time_to_look(gpointer self) {
    static_cast<PaintWatchdog*>(self)->look();
    return G_SOURCE_REMOVE;
}

void PaintWatchdog::look() {
    if (session_.failed()) return;
    const Clock::time_point start = Clock::now();
    const Look seen = on_screen(view_.get()) ? snapshot(view_.get()) : Look::not_visible;
    const Clock::time_point end = Clock::now();
    // The watch gets the time the snapshot ended, so a slow snapshot does not eat into the gap
    // before the next look.
    const Verdict verdict = watch_->record(end, seen);
    g_debug("look at the view %.0f ms after the load: %s (snapshot %.2f ms)", Milliseconds(start - loaded_at_).count(),
            to_string(seen), Milliseconds(end - start).count());
    switch (verdict) {
        case Verdict::watching: schedule(); return;
        case Verdict::painted: g_debug("the %s path painted the page", gtk::to_string(path_)); return;
        case Verdict::blank:
            g_info("rendering path: cpu (the GPU path painted nothing)");
            switched_ = true;
            g_signal_handler_disconnect(view_.get(), handler_);
            try {
                view_ = switch_to_cpu_path(view_.get(), session_);
            } catch (...) {
                // The old handler is already disconnected, so a zero id keeps the destructor from
                // disconnecting it twice. The exception must not unwind through GLib's C frames;
                // the session keeps it, and run() rethrows after the main loop ends.
                handler_ = 0;
                session_.fail(std::current_exception());
                return;
            }
            handler_ = g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
            return;
    }
}

}  // namespace kelvara::shell::gtk
