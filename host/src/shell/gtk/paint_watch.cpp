#include "shell/gtk/paint_watch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvara::shell::gtk {
namespace {

// The bar is 8 % of the view's height across its whole width, less the key hints' text in it: a fifth of that
// is still the page, while a view painted in one other colour has none of it.
constexpr double page_share = 0.02;
// Downscaling blends the bar's edges with what is beside it, and a display of fewer colours rounds it; its
// inside keeps the colour within this much per channel.
constexpr int colour_tolerance = 16;
// Opaque enough to be a painted pixel rather than a frame half there.
constexpr std::uint32_t opaque = 0xf8;

// The snapshot's longer side, in pixels: a 4K view is drawn into 256 x 144, its bar 11 rows high.
constexpr int snapshot_long_side = 256;

bool near(std::uint32_t a, std::uint32_t b) {
    return std::abs(static_cast<int>(a) - static_cast<int>(b)) <= colour_tolerance;
}

bool is_theme(std::uint32_t argb) {
    if ((argb >> 24) < opaque) return false;
    return near((argb >> 16) & 0xff, (page_theme_colour >> 16) & 0xff) &&
           near((argb >> 8) & 0xff, (page_theme_colour >> 8) & 0xff) && near(argb & 0xff, page_theme_colour & 0xff);
}

}  // namespace

bool shows_page(const Snapshot& snapshot) {
    if (snapshot.width <= 0 || snapshot.height <= 0 || snapshot.stride < snapshot.width * 4) return false;
    const auto rows = static_cast<std::size_t>(snapshot.height);
    const auto row_bytes = static_cast<std::size_t>(snapshot.stride);
    if (snapshot.pixels.size() < (rows - 1) * row_bytes + static_cast<std::size_t>(snapshot.width) * 4) return false;
    std::size_t theme = 0;
    for (std::size_t y = 0; y < rows; y++) {
        const unsigned char* row = snapshot.pixels.data() + y * row_bytes;
        for (int x = 0; x < snapshot.width; x++) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + static_cast<std::size_t>(x) * 4, sizeof pixel);
            if (is_theme(pixel)) theme++;
        }
    }
    return static_cast<double>(theme) >=
           page_share * static_cast<double>(rows * static_cast<std::size_t>(snapshot.width));
}

std::optional<SnapshotSize> snapshot_size(int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const double scale = std::min(1.0, static_cast<double>(snapshot_long_side) / std::max(width, height));
    return SnapshotSize{std::max(1, static_cast<int>(std::lround(width * scale))),
                        std::max(1, static_cast<int>(std::lround(height * scale))), scale};
}

std::optional<PaintWatch> PaintWatch::start(RenderingPath path, Clock::time_point loaded) {
    // A blank view on the CPU path has no known cause and no way out, and each snapshot costs the main thread
    // and can hold up a view still waiting for its first frame: nothing is watched there.
    if (path == RenderingPath::cpu) return std::nullopt;
    return PaintWatch(loaded);
}

PaintWatch::PaintWatch(Clock::time_point loaded) : origin_(loaded), next_(loaded + schedule[0]) {}

Verdict PaintWatch::record(Clock::time_point now, Look look) {
    if (verdict_ != Verdict::watching) return verdict_;
    switch (look) {
        case Look::page:
            looks_++;
            verdict_ = Verdict::painted;
            return verdict_;
        case Look::not_visible:
            // Frames start once the view is seen again; the looks so far said nothing about them.
            origin_ = now;
            looks_ = 0;
            next_ = now + off_screen_recheck;
            return verdict_;
        case Look::nothing:
            looks_++;
            if (looks_ == schedule.size()) {
                verdict_ = Verdict::blank;
                return verdict_;
            }
            next_ = std::max(origin_ + schedule[looks_], now + spacing);
            return verdict_;
    }
    return verdict_;
}

}  // namespace kelvara::shell::gtk
