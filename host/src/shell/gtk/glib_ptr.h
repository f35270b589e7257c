// Owning handles for GObject and GLib memory, so every early return and exception releases them.
#pragma once

#include "releaser.h"

#include <glib-object.h>

#include <memory>

namespace kelvara::shell::gtk {

template <typename T>
using GObjectPtr = std::unique_ptr<T, Releaser<g_object_unref>>;

template <typename T>
using GFreePtr = std::unique_ptr<T, Releaser<g_free>>;

using GErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;

using GBytesPtr = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;

// A source attached to a main context: released, it is also taken off the context, so its callback
// never runs on an object that is gone.
inline void destroy_source(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
}
using GSourcePtr = std::unique_ptr<GSource, Releaser<destroy_source>>;

}  // namespace kelvara::shell::gtk
