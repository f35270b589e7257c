// libFuzzer target: any request address and Range header against a small table, any bytes as a
// stored stream, any bytes as what a local client sends the origin server first, and any sequence
// of connection events for its connection table. Built and run by tools/fuzz-content.sh.
//
// Input: first byte = flags, then the address after the origin, then (after the first "\n")
// the Range header. Flag 1: send the Range header. Flag 2: the rest of the input is instead the
// stored stream of "/index.html" (the size it claims in the second byte, when flag 4 is set).
// Flag 8: the rest is instead what a client has sent when the server looks (the room of that look
// in the second byte, 0 for the server's own); the path taken from its first line is then answered
// as a request.
// Flag 16: the rest is instead the connection table's limits (two bytes) and a sequence of events,
// one byte each (see drive_table).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_server.h"
#include "fixture_table.h"
#include "shell/gtk/origin_server_reading.h"

namespace {

using kelvara::content::Response;
using kelvara::content::testing::FixtureTable;
using kelvara::shell::gtk::Arrival;
using kelvara::shell::gtk::ConnectionTable;
using kelvara::shell::gtk::Peer;

constexpr std::string_view origin = "http://kelvara.localhost";

const FixtureTable& site() {
    static const FixtureTable table = [] {
        FixtureTable t;
        t.add("/index.html", "<!DOCTYPE html><p>page</p>")
            .add("/exist.mp4", std::string("\0\0\0\x10"
                                           "ftypisom\0\0\0\0",
                                           16) +
                                   std::string(300, 'v'))
            .add("/a b.png", std::string("\x89PNG\r\n\x1A\n", 8) + "rest")
            .add("/docs/index.html", "<p>a\xFF\xC0\xAF</p>")
            .add("/x.svg", "<svg/>")
            .add("/empty.txt", "")
            .add_stored("/damaged.mp4", "not a stream");
        return t;
    }();
    return table;
}

std::string_view header(const Response& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return {};
}

void check(bool condition) {
    if (!condition) std::abort();
}

// The invariants of any answer to a request for the origin from the table above.
void check_answer(const std::string& url, std::optional<std::string_view> range) {
    const Response r = kelvara::content::answer(site().table(), origin, url, range);
    check(header(r, "Access-Control-Allow-Origin") == origin);
    check(r.status == 200 || r.status == 206 || r.status == 416);  // the page is always there
    if (r.status != 416) check(!header(r, "Content-Type").empty());
    if (r.status == 206) {
        const std::string_view content_range = header(r, "Content-Range");
        check(content_range.starts_with("bytes "));
        check(!r.body.empty());
        // "bytes first-last/size": the body is exactly that many bytes.
        const std::string text(content_range.substr(6));
        char* end = nullptr;
        const unsigned long long first = std::strtoull(text.c_str(), &end, 10);
        check(*end == '-');
        const unsigned long long last = std::strtoull(end + 1, &end, 10);
        check(*end == '/');
        const unsigned long long total = std::strtoull(end + 1, &end, 10);
        check(first <= last && last < total && r.body.size() == last - first + 1);
    }
}

// What the origin server makes of the first bytes a client sends: the look holds at most `room`
// bytes, the line is exactly what comes before the first "\n", and the path taken from it is one
// the content server answers like any other.
void check_request_line(std::string_view sent, std::size_t room) {
    const std::string_view seen = sent.substr(0, room);
    std::string line = "untouched";
    const Arrival arrival = kelvara::shell::gtk::request_line_in(seen, room, line);
    const std::size_t newline = seen.find('\n');
    if (newline == std::string_view::npos) {
        check(arrival == (seen.size() == room ? Arrival::garbage : Arrival::partial));
        check(line == "untouched");
        return;
    }
    check(arrival == Arrival::line && line == seen.substr(0, newline));

    const std::optional<std::string> path = kelvara::shell::gtk::raw_path_of(line);
    if (!path) return;
    // Part of the line, up to a space; the start of a path, a query or a fragment, or nothing.
    check(line.find(*path) != std::string::npos);
    check(path->find(' ') == std::string::npos);
    check(path->empty() || std::string_view("/?#").find(path->front()) != std::string_view::npos);
    check_answer(std::string(origin) + *path, std::nullopt);
}

// The connection table as the origin server drives it, beside a plain record of what it should hold.
class TableDriver {
public:
    using Clock = ConnectionTable::Clock;
    using Phase = ConnectionTable::Phase;

    TableDriver(std::chrono::milliseconds idle, std::size_t most) : idle_(idle), most_(most), table_(idle, most) {}

    void wait(std::chrono::milliseconds time) { now_ += time; }

    // Room is made first when the table is full (or the connection waits its turn in the listen queue),
    // and a record of the same peer is ended: the system keeps no two connections of a peer open at once.
    void connect(const Peer& peer) {
        if (table_.full()) {
            const std::optional<Peer> room = table_.to_make_room(now_);
            if (!room) return;
            close(*room);
        }
        close(peer);
        table_.add(peer, now_);
        records_.push_back({peer, Phase::awaiting, now_});
    }

    // Only of a connection held: libsoup's messages are of connections the server took.
    void enter(const Peer& peer, Phase phase) {
        if (std::none_of(records_.begin(), records_.end(), [&peer](const Record& r) { return r.peer == peer; })) return;
        table_.enter(peer, phase, now_);
        forget(peer);
        records_.push_back({peer, phase, now_});
    }

    void close(const Peer& peer) {
        table_.remove(peer);
        forget(peer);
    }

    void sweep() {
        const std::vector<Peer> expired = table_.expired(now_);
        check(expired == expected_expired());
        for (const Peer& peer : expired) close(peer);
        check(table_.expired(now_).empty());
    }

    // What the table holds (a connection is only ever added once there is room for it), what it would
    // close, and for room which one.
    void check_all() const {
        check(table_.size() == records_.size() && table_.size() <= most_);
        check(table_.full() == (records_.size() >= most_));
        check(table_.expired(now_) == expected_expired());
        check(table_.to_make_room(now_) == expected_room());
    }

private:
    struct Record {
        Peer peer;
        Phase phase;
        Clock::time_point since;
    };

    void forget(const Peer& peer) {
        records_.erase(
            std::remove_if(records_.begin(), records_.end(), [&peer](const Record& r) { return r.peer == peer; }),
            records_.end());
    }

    std::vector<Peer> expected_expired() const {
        std::vector<Peer> keys;
        for (const Record& r : records_)
            if (r.phase == Phase::awaiting && now_ - r.since >= idle_) keys.push_back(r.peer);
        return keys;
    }

    // The longest awaiting, or with none awaiting the longest answering, once it has waited a fifth of
    // the idle time.
    std::optional<Peer> expected_room() const {
        const auto awaiting =
            std::find_if(records_.begin(), records_.end(), [](const Record& r) { return r.phase == Phase::awaiting; });
        const Record* oldest = awaiting != records_.end() ? &*awaiting : nullptr;
        if (!oldest && !records_.empty()) oldest = &records_.front();
        if (!oldest || now_ - oldest->since < idle_ / 5) return std::nullopt;
        return oldest->peer;
    }

    std::chrono::milliseconds idle_;
    std::size_t most_;
    ConnectionTable table_;
    std::vector<Record> records_;  // by the time they entered their phase, oldest first
    Clock::time_point now_{};
};

// The first two bytes are the table's limits: the idle time (in steps of 20 ms) and the most held.
// Then each byte is an event: its low three bits say which, the rest say of which of eight peers,
// or for how long the clock moves on.
//   0: the clock moves on (by the square of the rest, in milliseconds)
//   1: a peer connects
//   2: a peer's request is read: it is answering
//   3: a peer's answer is done, or it is closed: its record ends
//   4: the sweep: the expired ones are closed
//   5: a peer enters the awaiting phase again
//   6, 7: nothing but the checks
void drive_table(std::string_view events) {
    if (events.size() < 2) return;
    TableDriver driver(std::chrono::milliseconds(1 + 20 * static_cast<std::uint8_t>(events[0])),
                       1 + static_cast<std::uint8_t>(events[1]) % 16);
    events.remove_prefix(2);
    for (const char event : events) {
        const auto byte = static_cast<std::uint8_t>(event);
        const unsigned rest = byte >> 3U;
        const unsigned which = rest % 8;
        const Peer peer{which % 2 ? "::1" : "127.0.0.1", static_cast<std::uint16_t>(40000 + which)};
        switch (byte & 7U) {
            case 0: driver.wait(std::chrono::milliseconds(rest * rest)); break;
            case 1: driver.connect(peer); break;
            case 2: driver.enter(peer, ConnectionTable::Phase::answering); break;
            case 3: driver.close(peer); break;
            case 4: driver.sweep(); break;
            case 5: driver.enter(peer, ConnectionTable::Phase::awaiting); break;
            default: break;
        }
        driver.check_all();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (flags & 16) {
        drive_table(rest);
        return 0;
    }
    if (flags & 8) {
        if (rest.size() < 2) return 0;
        // The server's own room, or a small one that reaches the "no end of a line" case at once.
        const auto byte = static_cast<std::uint8_t>(rest[0]);
        const std::size_t room = byte == 0 ? kelvara::shell::gtk::longest_request_line : byte;
        check_request_line(rest.substr(1), room);
        return 0;
    }
    if (flags & 2) {
        std::size_t claimed = kelvara::content::Entry::unknown_size;
        std::string_view stream = rest;
        if ((flags & 4) && !stream.empty()) {
            claimed = static_cast<std::uint8_t>(stream[0]);
            stream.remove_prefix(1);
        }
        FixtureTable t;
        t.add_stored("/index.html", std::string(stream), claimed);
        const Response r = kelvara::content::answer(t.table(), origin, std::string(origin) + "/");
        check(r.status == 200 || r.status == 500);
        if (r.status == 200 && claimed != kelvara::content::Entry::unknown_size) check(r.body.size() >= claimed);
        return 0;
    }

    const std::size_t newline = rest.find('\n');
    const std::string url = std::string(origin) + std::string(rest.substr(0, newline));
    std::optional<std::string_view> range;
    if ((flags & 1) && newline != std::string_view::npos) range = rest.substr(newline + 1);
    check_answer(url, range);
    return 0;
}
