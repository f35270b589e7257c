// The origin server's own rules, apart from any socket: how it tells connections apart, which it closes and
// when (on a fake clock), and which path it takes from a request line.
#include "shell/gtk/origin_server.h"

#include <gio/gunixsocketaddress.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::shell::gtk {

// Beside Peer, where GoogleTest looks for it.
void PrintTo(const Peer& peer, std::ostream* out) { *out << peer.address << ':' << peer.port; }

namespace {

using namespace std::chrono_literals;
using Phase = ConnectionTable::Phase;

// Three clients of the loopback address, as the web view's connections come.
const Peer a{"127.0.0.1", 40001}, b{"127.0.0.1", 40002}, c{"127.0.0.1", 40003};
const ConnectionTable::Clock::time_point t0{};

GObjectPtr<GSocketAddress> socket_address(const char* address, std::uint16_t port) {
    return GObjectPtr<GSocketAddress>(g_inet_socket_address_new_from_string(address, port));
}

// libsoup hands each message a socket address object of its own: the same peer must be found by its value.
TEST(Peer, IsTheAddressAndPortWhicheverObjectCarriesThem) {
    const GObjectPtr<GSocketAddress> accepted = socket_address("127.0.0.1", 40001);
    const GObjectPtr<GSocketAddress> from_libsoup = socket_address("127.0.0.1", 40001);
    ASSERT_NE(accepted.get(), from_libsoup.get());
    EXPECT_EQ(peer_of(accepted.get()), a);
    EXPECT_EQ(peer_of(from_libsoup.get()), peer_of(accepted.get()));

    EXPECT_NE(peer_of(socket_address("127.0.0.1", 40002).get()), a);  // another connection of the same client
    EXPECT_NE(peer_of(socket_address("127.0.0.2", 40001).get()), a);
    EXPECT_EQ(peer_of(socket_address("::1", 40001).get()), (Peer{"::1", 40001}));
}

TEST(Peer, IsNothingWithoutAnInternetAddress) {
    EXPECT_EQ(peer_of(nullptr), std::nullopt);
    const GObjectPtr<GSocketAddress> local(g_unix_socket_address_new("/tmp/kelvara-test.socket"));
    EXPECT_EQ(peer_of(local.get()), std::nullopt);
}

// A table keyed by value: a key made anew for the same peer finds its entry.
TEST(ConnectionTable, FindsAConnectionByItsPeerNotByTheObjectNamingIt) {
    ConnectionTable table(5s, 10);
    table.add(Peer{"127.0.0.1", 40001}, t0);
    table.add(b, t0);
    table.enter(Peer{"127.0.0.1", 40001}, Phase::answering, t0 + 1s);
    EXPECT_EQ(table.size(), 2U);
    EXPECT_EQ(table.expired(t0 + 1h), std::vector<ConnectionTable::Key>{b});
    table.remove(Peer{"127.0.0.1", 40002});
    EXPECT_EQ(table.expired(t0 + 1h), std::vector<ConnectionTable::Key>{});
    EXPECT_EQ(table.size(), 1U);
}

TEST(ConnectionTable, ClosesOnlyConnectionsAwaitingARequestBeyondTheIdleTime) {
    ConnectionTable table(5s, 10);
    table.add(a, t0);
    table.add(b, t0 + 2s);
    table.add(c, t0);
    table.enter(c, Phase::answering, t0 + 1s);  // a clip being written, for minutes if need be

    EXPECT_EQ(table.expired(t0 + 4999ms), std::vector<ConnectionTable::Key>{});
    EXPECT_EQ(table.expired(t0 + 5s), std::vector<ConnectionTable::Key>{a});
    EXPECT_EQ(table.expired(t0 + 10min), (std::vector<ConnectionTable::Key>{a, b}));
    table.remove(a);
    EXPECT_EQ(table.expired(t0 + 10min), std::vector<ConnectionTable::Key>{b});
}

TEST(ConnectionTable, MakesRoomByClosingTheLongestIdleOneOnceItHasWaitedAFifthOfTheIdleTime) {
    ConnectionTable table(5s, 3);
    EXPECT_EQ(table.to_make_room(t0), std::nullopt);
    table.add(a, t0);
    table.add(b, t0 + 1s);
    EXPECT_FALSE(table.full());
    table.add(c, t0 + 2s);
    EXPECT_TRUE(table.full());

    // A burst: everyone arrived just now and will send a request at once. Nobody is closed; the caller waits.
    EXPECT_EQ(table.to_make_room(t0 + 999ms), std::nullopt);
    EXPECT_EQ(table.to_make_room(t0 + 1s), a);
    // The longest awaiting goes first, however young the answering ones are.
    table.enter(a, Phase::answering, t0 + 3s);
    EXPECT_EQ(table.to_make_room(t0 + 3s), b);
    table.enter(b, Phase::answering, t0 + 4s);
    EXPECT_EQ(table.to_make_room(t0 + 4s), c);
    // None awaiting: the longest answering (a client that never reads its answer), after as long.
    table.enter(c, Phase::answering, t0 + 5s);
    EXPECT_EQ(table.to_make_room(t0 + 3s + 999ms), std::nullopt);
    EXPECT_EQ(table.to_make_room(t0 + 4s), a);
    table.remove(a);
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

// What one look at the first bytes a client sent makes of them, in a room of 16 bytes.
struct ArrivalCase {
    std::string_view seen;
    Arrival arrival;
    std::string line;  // on Arrival::line
};

TEST(RequestLine, IsWholeOnlyWithItsEndAndGarbageWhenALookHoldsNoEnd) {
    constexpr std::size_t room = 16;
    const ArrivalCase cases[] = {
        {"G", Arrival::partial, ""},
        {"GET / HTTP/1.1\r", Arrival::partial, ""},                 // the end of a line, but not of the line
        {"GET / HTTP/1.1\r\n", Arrival::line, "GET / HTTP/1.1\r"},  // raw_path_of drops the "\r"
        {"\nGET / HTTP/1.1", Arrival::line, ""},                    // a blank first line: no target in it
        {"GET /a\nGET /b\n", Arrival::line, "GET /a"},
        {"GET /0123456789", Arrival::partial, ""},                // one byte short of the room
        {"GET /0123456789a", Arrival::garbage, ""},               // the room full, and no end
        {"GET /0123456789\n", Arrival::line, "GET /0123456789"},  // the room full, the end its last byte
        {std::string_view("G\0T /\n", 6), Arrival::line, std::string("G\0T /", 5)},
    };
    for (const ArrivalCase& c : cases) {
        std::string line;
        EXPECT_EQ(request_line_in(c.seen, room, line), c.arrival) << c.seen;
        EXPECT_EQ(line, c.line) << c.seen;
    }
}

}  // namespace
}  // namespace kelvara::shell::gtk
