// Asks the display that GTK opened what its GL is, off the main thread, so the answer is there by the
// time the web view is made and costs start-up nothing.
#pragma once

#include "shell/gtk/rendering_path.h"

#include <gdk/gdk.h>

#include <chrono>
#include <future>
#include <optional>

namespace kelvara::shell::gtk {

using GlProbe = std::shared_future<std::optional<GlReport>>;

// Starts the probe for `display` (X11 or Wayland; any other display has no GL worth asking about).
GlProbe probe_display_gl(GdkDisplay* display);

// The probe's answer, or no GL when it has not answered within `patience`: a driver that hangs must not
// keep the window from opening, and the CPU path is always safe.
std::optional<GlReport> await_gl(const GlProbe& probe, std::chrono::milliseconds patience);

}  // namespace kelvara::shell::gtk
