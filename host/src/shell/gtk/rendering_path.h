// Which way the web view draws, chosen once at start-up from what the display's GL says it is.
// A GPU composites the page's layers cheaply; GL emulated on the CPU (virtual machines, remote
// desktops, servers) is far slower than the web view's own CPU drawing, so there the GL path loses.
#pragma once

#include <optional>
#include <string>

namespace kelvara::shell::gtk {

// What the display's GL reported: the strings of a context made on it.
struct GlReport {
    std::string renderer;  // GL_RENDERER, e.g. "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"
    std::string vendor;    // GL_VENDOR, e.g. "Intel"
};

enum class RenderingPath {
    accelerated,  // the web view's default: layers composited with GL on the GPU
    cpu,          // everything drawn and composited on the CPU
};

// `gl` is empty when the display offers no usable GL at all.
RenderingPath choose_rendering_path(const std::optional<GlReport>& gl);

const char* to_string(RenderingPath path);

}  // namespace kelvara::shell::gtk
