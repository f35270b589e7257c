// The origin server's own rules, apart from any socket: which connections it closes and when (on a fake
// clock), and which path it takes from a request line.
#include "shell/gtk/origin_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvara::shell::gtk {
namespace {

using namespace std::chrono_literals;
using Phase = ConnectionTable::Phase;

// Connections are named by the address of one of these; the table only compares them.
const char a = 'a', b = 'b', c = 'c';
const ConnectionTable::Clock::time_point t0{};

TEST(ConnectionTable, ClosesOnlyConnectionsAwaitingARequestBeyondTheIdleTime) {
    ConnectionTable table(5s, 10);
    table.add(&a, t0);
    table.add(&b, t0 + 2s);
    table.add(&c, t0);
    table.enter(&c, Phase::answering, t0 + 1s);  // a clip being written, for minutes if need be

    EXPECT_EQ(table.expired(t0 + 4999ms), std::vector<ConnectionTable::Key>{});
    EXPECT_EQ(table.expired(t0 + 5s), std::vector<ConnectionTable::Key>{&a});
    EXPECT_EQ(table.expired(t0 + 10min), (std::vector<ConnectionTable::Key>{&a, &b}));
    table.remove(&a);
    EXPECT_EQ(table.expired(t0 + 10min), std::vector<ConnectionTable::Key>{&b});
}

TEST(ConnectionTable, MakesRoomByClosingTheLongestIdleOneOnceItHasWaitedAFifthOfTheIdleTime) {
    ConnectionTable table(5s, 3);
    EXPECT_EQ(table.to_make_room(t0), std::nullopt);
    table.add(&a, t0);
    table.add(&b, t0 + 1s);
    EXPECT_FALSE(table.full());
    table.add(&c, t0 + 2s);
    EXPECT_TRUE(table.full());

    // A burst: everyone arrived just now and will send a request at once. Nobody is closed; the caller waits.
    EXPECT_EQ(table.to_make_room(t0 + 999ms), std::nullopt);
    EXPECT_EQ(table.to_make_room(t0 + 1s), &a);
    // The longest awaiting goes first, however young the answering ones are.
    table.enter(&a, Phase::answering, t0 + 3s);
    EXPECT_EQ(table.to_make_room(t0 + 3s), &b);
    table.enter(&b, Phase::answering, t0 + 4s);
    EXPECT_EQ(table.to_make_room(t0 + 4s), &c);
    // None awaiting: the longest answering (a client that never reads its answer), after as long.
    table.enter(&c, Phase::answering, t0 + 5s);
    EXPECT_EQ(table.to_make_room(t0 + 3s + 999ms), std::nullopt);
    EXPECT_EQ(table.to_make_room(t0 + 4s), &a);
    table.remove(&a);
    EXPECT_FALSE(table.full());
    EXPECT_EQ(table.size(), 2U);
}

struct LineCase {
    const char* line;
    std::optional<std::string> path;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class RawPath : public testing::TestWithParam<LineCase> {};

TEST_P(RawPath, IsTheTargetAfterTheOriginAsSent) {
    EXPECT_EQ(raw_path_of(GetParam().line), GetParam().path) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    RequestLines, RawPath,
    testing::Values(LineCase{"GET http://kelvara.localhost/a/../exist.mp4 HTTP/1.1\r", "/a/../exist.mp4"},
                    LineCase{"GET http://kelvara.localhost/./x.png?t=5 HTTP/1.1", "/./x.png?t=5"},
                    LineCase{"GET HTTP://kelvara.localhost:80//a%2e%2e/ HTTP/1.1", "//a%2e%2e/"},
                    LineCase{"GET http://kelvara.localhost HTTP/1.1", ""},
                    LineCase{"GET http://kelvara.localhost?q HTTP/1.1", "?q"},
                    LineCase{"GET /exist.mp4 HTTP/1.1", "/exist.mp4"}, LineCase{"GET /exist.mp4", "/exist.mp4"},
                    LineCase{"CONNECT kelvara.localhost:443 HTTP/1.1", std::nullopt},
                    LineCase{"GET https://kelvara.localhost/ HTTP/1.1", std::nullopt},
                    LineCase{"OPTIONS * HTTP/1.1", std::nullopt}, LineCase{"garbage", std::nullopt}));

}  // namespace
}  // namespace kelvara::shell::gtk
