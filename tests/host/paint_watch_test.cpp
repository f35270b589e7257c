/*
 * Tests the two halves of deciding whether the view has drawn its page. The first half paints
 * pixel buffers in memory and hands them to shows_page, reads the page's own HTML to hold the
 * searched colour to it, and checks the dimensions snapshot_size picks. The second half drives a
 * PaintWatch through scripted looks on a fake clock: ask when the next look is due, move the clock
 * there, record the result, and compare the verdict and the look times. No window, GPU or real
 * waiting is involved.
 */
#include "shell/gtk/paint_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::shell::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = PaintWatch::Clock;
using std::chrono::milliseconds;

// ---- What a snapshot shows ----

constexpr std::uint32_t transparent = 0x00000000;
constexpr std::uint32_t white = 0xffffffff;
// page_theme_colour holds red, green and blue without alpha, so full opacity is added here to make
// a pixel.
constexpr std::uint32_t theme = 0xff000000 | page_theme_colour;
constexpr std::uint32_t window_grey = 0xfff6f5f4;  // GTK's window background, behind an empty view

// A picture in cairo's ARGB32 layout: `fill` everywhere, `bar` in the bottom `bar_rows` rows, and `padding`
// bytes after each row filled with the bar's colour (which must never count).
struct Picture {
    // The padding must be a multiple of 4, as the loops fill whole pixels up to stride / 4. With w
    // = 256 and padding = 64 the stride is 1088, so 272 pixels are written per row, the last 16
    // outside the picture.
    Picture(int w, int h, std::uint32_t fill, std::uint32_t bar = 0, int bar_rows = 0, int padding = 0)
        : width(w), height(h), stride(w * 4 + padding), bytes(static_cast<std::size_t>(stride) * h) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < stride / 4; x++) {
                // With h = 144 and bar_rows = 11, rows 133 to 143 are the bar. The test on x
                // colours the padding even when bar_rows is 0.
                const bool in_bar = y >= h - bar_rows || x >= w;
                set(x, y, in_bar ? bar : fill);
            }
        }
    }
    // Unchecked: x may run into the padding, up to stride / 4 - 1, but y must stay below height.
    // The pixel is copied in the machine's own byte order, as cairo stores ARGB32.
    void set(int x, int y, std::uint32_t pixel) {
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, &pixel, 4);
    }
    // The snapshot refers to this picture's bytes, so the picture must outlive it.
    Snapshot snapshot() const { return {width, height, stride, bytes}; }

    int width;
    int height;
    // Must stay declared before bytes: members are initialised in declaration order, and the size
    // of bytes is computed from stride.
    int stride;
    std::vector<unsigned char> bytes;
};

struct PictureCase {
    const char* what;
    // Held as a whole picture, not a snapshot, so that the pixels live as long as the case and
    // survive its being copied.
    Picture picture;
    bool page;
};

// GoogleTest prints a failing parameter through this, giving the description instead of a dump of
// the object.
std::ostream& operator<<(std::ostream& out, const PictureCase& c) { return out << c.what; }

class ShowsPageTest : public testing::TestWithParam<PictureCase> {};

TEST_P(ShowsPageTest, TellsThePageFromAnEmptyView) {
    EXPECT_EQ(shows_page(GetParam().picture.snapshot()), GetParam().page);
}

// 256 x 144 is the snapshot of a 16:9 view; the page's bar is 8 % of it, 11 or 12 rows.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, ShowsPageTest,
    testing::Values(
        PictureCase{"the welcome screen: white, the bar along the bottom", Picture(256, 144, white, theme, 11), true},
        PictureCase{"the bar alone, a fifth of its height", Picture(256, 144, white, theme, 3), true},
        PictureCase{"the bar's colour rounded by a display of fewer colours", Picture(256, 144, white, 0xff4e3892, 11),
                    true},
        PictureCase{"an 800x600 window's snapshot", Picture(256, 192, white, theme, 15), true},
        PictureCase{"no frame yet: transparent", Picture(256, 144, transparent), false},
        PictureCase{"a white view", Picture(256, 144, white), false},
        PictureCase{"the window's background", Picture(256, 144, window_grey), false},
        PictureCase{"a sliver of the colour, two rows of 144", Picture(256, 144, white, theme, 2), false},
        PictureCase{"the bar half there: its colour at half alpha", Picture(256, 144, transparent, 0x80251c4b, 11),
                    false},
        PictureCase{"the page's other strong colour, the squares' blue", Picture(256, 144, white, 0xff6887a1, 11),
                    false},
        PictureCase{"the colour only in each row's padding", Picture(256, 144, transparent, theme, 0, 64), false},
        PictureCase{"the smallest view, all bar", Picture(1, 1, theme, theme, 1), true}));

TEST(ShowsPageTest, RefusesAPictureItsBytesCannotHold) {
    Picture welcome(256, 144, white, theme, 11);
    Snapshot snapshot = welcome.snapshot();
    // One byte less than 256 * 4 * 144 = 147456, with the dimensions and stride still right, so
    // the length alone is at fault.
    snapshot.pixels = snapshot.pixels.first(snapshot.pixels.size() - 1);
    EXPECT_FALSE(shows_page(snapshot));
    snapshot = welcome.snapshot();
    // 1020 bytes a row where 256 pixels need 1024. The buffer is long enough for 144 such rows, so
    // the length cannot be the reason for refusal.
    snapshot.stride = 255 * 4;  // rows narrower than the picture
    EXPECT_FALSE(shows_page(snapshot));
    EXPECT_FALSE(shows_page(Snapshot{}));
}

// The colour the watch looks for is the page's own: a new theme must move it too, or every start on the GPU
// path would look blank and switch.
TEST(ShowsPageTest, LooksForThePagesThemeColour) {
    std::ifstream file(KELVARA_PAGE_DIR "/index.html");
    ASSERT_TRUE(file) << KELVARA_PAGE_DIR "/index.html";
    std::stringstream text;
    text << file.rdbuf();
    // Needs a name of its own: the matches point into this string and are read after the search.
    const std::string page = text.str();
    std::smatch match;
    // Asserted, since match[1] is read next. The pattern wants six hex digits and a semicolon, so
    // a three-digit colour in the page fails here.
    ASSERT_TRUE(std::regex_search(page, match, std::regex("--primary-theme:\\s*#([0-9a-fA-F]{6})\\s*;")));
    EXPECT_EQ(std::stoul(match[1].str(), nullptr, 16), page_theme_colour);
    // ... and the bar in it is drawn in that colour on every screen.
    EXPECT_TRUE(
        std::regex_search(page, std::regex("\\.bottom-theme-bar\\s*\\{[^}]*background:\\s*var\\(--primary-theme\\)")));
}

struct SizeCase {
    int width, height;
    int expected_width, expected_height;
};

TEST(SnapshotSizeTest, KeepsTheViewsShapeAtMostTwoHundredAndFiftySixWide) {
    // The longer side is brought down to 256: 3840 x 2160 is scaled by 1/15 to 256 x 144, and the
    // upright 1080 x 1920 becomes 144 x 256. A small view is not enlarged, and 10000 x 1 keeps a
    // height of 1 although 1 * 0.0256 would round to nothing.
    for (const SizeCase& c :
         {SizeCase{3840, 2160, 256, 144}, SizeCase{1920, 1080, 256, 144}, SizeCase{800, 600, 256, 192},
          SizeCase{1080, 1920, 144, 256}, SizeCase{200, 100, 200, 100}, SizeCase{10000, 1, 256, 1}}) {
        std::optional<SnapshotSize> size = snapshot_size(c.width, c.height);
        ASSERT_TRUE(size) << c.width << "x" << c.height;
        EXPECT_EQ(size->width, c.expected_width) << c.width << "x" << c.height;
        EXPECT_EQ(size->height, c.expected_height) << c.width << "x" << c.height;
        EXPECT_LE(size->scale, 1.0);
        // A whole pixel of tolerance, because the width is rounded and the scale need not be.
        EXPECT_NEAR(size->scale * c.width, size->width, 1.0);
    }
    EXPECT_FALSE(snapshot_size(0, 600));
    EXPECT_FALSE(snapshot_size(800, 0));
    EXPECT_FALSE(snapshot_size(-1, -1));
}

// ---- When the watch looks, and what it decides ----

// The clock the watch is run on: it moves only when the case says so.
struct FakeClock {
    Clock::time_point now{std::chrono::hours(1)};
    milliseconds since(Clock::time_point t) const { return std::chrono::duration_cast<milliseconds>(now - t); }
};

// One scripted look; the times are added to the fake clock, nothing sleeps.
struct Step {
    Look look;
    milliseconds late{0};   // how late the main loop runs the look after it is due
    milliseconds takes{0};  // how long the snapshot blocks
};

struct WatchCase {
    const char* what;
    std::vector<Step> steps;
    Verdict verdict;
    // Needs one entry for each step, in order, since the whole list is compared.
    std::vector<milliseconds> looks_at;  // when each look starts, after the load
};

std::ostream& operator<<(std::ostream& out, const WatchCase& c) { return out << c.what; }

class PaintWatchTest : public testing::TestWithParam<WatchCase> {};

TEST_P(PaintWatchTest, LooksSparselyAndDecides) {
    const WatchCase& c = GetParam();
    FakeClock clock;
    const Clock::time_point loaded = clock.now;
    std::optional<PaintWatch> watch = PaintWatch::start(RenderingPath::accelerated, loaded);
    ASSERT_TRUE(watch);
    Verdict verdict = Verdict::watching;
    std::vector<milliseconds> looks_at;
    for (const Step& step : c.steps) {
        // Fails a case that lists more steps than the watch needs, so the steps also pin down when
        // it stops.
        ASSERT_EQ(verdict, Verdict::watching) << "a look after the verdict";
        ASSERT_GE(watch->next_look(), clock.now) << "a look due before the last one ended";
        clock.now = watch->next_look() + step.late;
        // Noted before the snapshot's own time is added: looks_at holds starts, while record is
        // given the end.
        looks_at.push_back(clock.since(loaded));
        clock.now += step.takes;
        verdict = watch->record(clock.now, step.look);
    }
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(looks_at, c.looks_at);
}

constexpr auto page = Look::page;
constexpr auto nothing = Look::nothing;
constexpr auto off = Look::not_visible;

// Undisturbed looks fall 250, 700, 1300 and 2000 ms after the load, but at least 200 ms after the
// previous one ended: a look at 250 that blocks for 600 ends at 850, so the next is at 1050, not
// 700. A look off the screen is followed by another 500 ms later, and the schedule then counts
// from it: off at 700 gives 1200, then 700 + 700 = 1400, 2000 and 2700. The look before it no
// longer counts, so four more are needed for blank.
INSTANTIATE_TEST_SUITE_P(
    Starts, PaintWatchTest,
    testing::Values(WatchCase{"a healthy start: the first look shows the page, and is the only one",
                              {{page}},
                              Verdict::painted,
                              {250ms}},
                    WatchCase{"a slow first frame: the third look shows it",
                              {{nothing}, {nothing}, {page}},
                              Verdict::painted,
                              {250ms, 700ms, 1300ms}},
                    WatchCase{"a frame only at the last look",
                              {{nothing}, {nothing}, {nothing}, {page}},
                              Verdict::painted,
                              {250ms, 700ms, 1300ms, 2000ms}},
                    WatchCase{"no frame in four looks over two seconds: blank",
                              {{nothing}, {nothing}, {nothing}, {nothing}},
                              Verdict::blank,
                              {250ms, 700ms, 1300ms, 2000ms}},
                    WatchCase{"snapshots that block keep the next ones spaced, and four are still needed",
                              {{nothing, 0ms, 600ms}, {nothing, 0ms, 600ms}, {nothing, 0ms, 600ms}, {nothing}},
                              Verdict::blank,
                              {250ms, 1050ms, 1850ms, 2650ms}},
                    WatchCase{"a main loop stalled past every due time still looks four times, spaced",
                              {{nothing, 2750ms}, {nothing}, {nothing}, {nothing}},
                              Verdict::blank,
                              {3000ms, 3200ms, 3400ms, 3600ms}},
                    WatchCase{"the window off the screen: the looks count again once it is seen",
                              {{nothing}, {off}, {nothing}, {nothing}, {nothing}, {nothing}},
                              Verdict::blank,
                              {250ms, 700ms, 1200ms, 1400ms, 2000ms, 2700ms}},
                    WatchCase{"off the screen until late, then painted",
                              {{off}, {off}, {off}, {off}, {off}, {page}},
                              Verdict::painted,
                              {250ms, 750ms, 1250ms, 1750ms, 2250ms, 2750ms}}));

TEST(PaintWatchTest, WatchesNothingOnTheCpuPath) { EXPECT_FALSE(PaintWatch::start(RenderingPath::cpu, Clock::now())); }

TEST(PaintWatchTest, KeepsItsVerdict) {
    const Clock::time_point loaded = Clock::now();
    std::optional<PaintWatch> watch = PaintWatch::start(RenderingPath::accelerated, loaded);
    ASSERT_TRUE(watch);
    ASSERT_EQ(watch->record(loaded + 250ms, Look::page), Verdict::painted);
    EXPECT_EQ(watch->record(loaded + 3s, Look::nothing), Verdict::painted);
    EXPECT_EQ(watch->record(loaded + 4s, Look::not_visible), Verdict::painted);
    // Results recorded after the verdict are not counted as looks either.
    EXPECT_EQ(watch->looks(), 1U);
}

}  // namespace
}  // namespace kelvara::shell::gtk
