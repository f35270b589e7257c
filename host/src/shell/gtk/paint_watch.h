// Whether the web view really painted the page on the GPU path. On some machines WebKit's GPU path opens the
// window and never sends a frame (NVIDIA's driver without kernel modesetting, hybrid laptops, some virtual
// machines' 3D drivers, a container without the render node), and nothing in WebKit says so: the view stays
// empty for good. So after the page has loaded, the shell looks at what the view painted, a few times and
// sparsely over about two seconds; if none of those looks shows the page, it takes the CPU path and loads the
// page again. Plain C++: the shell takes the snapshots and keeps the time, this decides.
#pragma once

#include "shell/gtk/rendering_path.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvara::shell::gtk {

// The welcome screen's bar along the bottom of every screen: the page's theme colour (--primary-theme in
// page/index.html), opaque, as 0xRRGGBB.
inline constexpr std::uint32_t page_theme_colour = 0x4b3996;

// A picture of the view: 32-bit pixels in cairo's ARGB32 layout (premultiplied alpha, in the machine's
// byte order), `stride` bytes from one row to the next.
struct Snapshot {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::span<const unsigned char> pixels;  // at least stride * height bytes
};

// Whether the snapshot shows the page: enough of it is the theme colour. A view that got no frame reads as
// transparent; a view painted in any single colour (white, the window's background) is not the page either.
bool shows_page(const Snapshot& snapshot);

// How big a snapshot of a view of `width` x `height` logical pixels is taken: small enough that a 4K view
// costs little to draw into it, large enough that the page's bar stays several rows high.
struct SnapshotSize {
    int width = 0;
    int height = 0;
    double scale = 1.0;  // snapshot pixels per view pixel
};
std::optional<SnapshotSize> snapshot_size(int width, int height);  // none for a view with no area

// What one look at the view found.
enum class Look {
    page,         // the snapshot shows the page
    nothing,      // the snapshot shows no page
    not_visible,  // the view is not on the screen (its window unmapped or minimised): WebKit draws no frames
                  // for a view nobody sees, so there was nothing to judge
};

enum class Verdict {
    watching,  // look again at next_look()
    painted,   // the page is on the screen: the watch is over
    blank,     // the view painted nothing: switch to the CPU path and load the page again
};

// The watch over one start on the GPU path, from the moment the page reported it had loaded. The caller
// keeps the time (steady clock) and takes the snapshots; the watch says when to take the next one and what
// they add up to.
class PaintWatch {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;

    // When the looks are due, counted from the load (or from the last time the view was off the screen).
    // A healthy view's first frame came 28 to 213 ms after the load on the GPU path at 1080p to 4K on a loaded
    // machine; the last look leaves a busy machine ten times that.
    static constexpr std::array<Duration, 4> schedule{Duration(250), Duration(700), Duration(1300), Duration(2000)};
    // At least this long from the end of one look to the start of the next: a snapshot can block while a
    // fresh view waits for its first backing store, and close snapshots keep it waiting.
    static constexpr Duration spacing{200};
    // How often the watch checks again for a view that is off the screen.
    static constexpr Duration off_screen_recheck{500};

    // A watch for a start on `path`, or none: on the CPU path there is nothing to switch to.
    static std::optional<PaintWatch> start(RenderingPath path, Clock::time_point loaded);

    // When to look next (only while the verdict is `watching`).
    Clock::time_point next_look() const { return next_; }

    // What the look finished at `now` found.
    Verdict record(Clock::time_point now, Look look);

    // How many snapshots have counted towards the verdict (the looks since the view was last off the screen).
    std::size_t looks() const { return looks_; }

private:
    explicit PaintWatch(Clock::time_point loaded);

    Clock::time_point origin_;
    Clock::time_point next_;
    std::size_t looks_ = 0;
    Verdict verdict_ = Verdict::watching;
};

}  // namespace kelvara::shell::gtk
