#include "shell/gtk/rendering_path.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace kelvara::shell::gtk {
namespace {

// Renderers that run GL on the CPU. Their names appear anywhere in the renderer string: layered drivers
// name the one beneath them ("zink Vulkan 1.3(llvmpipe ...)", "D3D12 (Microsoft Basic Render Driver)").
// "LLVM" alone is no sign: hardware drivers name the compiler they use too ("AMD Radeon ... (navi21, LLVM 15...").
constexpr std::array software_renderers = {
    std::string_view("llvmpipe"),                       // Mesa's default software driver
    std::string_view("softpipe"),                       // Mesa's reference software driver
    std::string_view("swrast"),                         // older Mesa software drivers
    std::string_view("software rasterizer"),            // Mesa's classic swrast
    std::string_view("swiftshader"),                    // Google's CPU implementation
    std::string_view("microsoft basic render driver"),  // Windows' WARP, seen through WSL's D3D12 driver
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

RenderingPath choose_rendering_path(const std::optional<GlReport>& gl) {
    if (!gl || gl->renderer.empty()) return RenderingPath::cpu;
    const std::string renderer = lower(gl->renderer);
    const bool software = std::any_of(software_renderers.begin(), software_renderers.end(),
                                      [&](std::string_view name) { return renderer.find(name) != std::string::npos; });
    return software ? RenderingPath::cpu : RenderingPath::accelerated;
}

const char* to_string(RenderingPath path) { return path == RenderingPath::accelerated ? "accelerated" : "cpu"; }

}  // namespace kelvara::shell::gtk
