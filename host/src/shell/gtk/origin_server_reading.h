// The origin server's reading of what a local client sends, apart from any socket and from libsoup: how it tells
// connections apart, which it closes and when (on the caller's clock), what the bytes peeked so far make of a
// request line, and which path it takes from that line. Plain C++, so that it can be driven with any bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::shell::gtk {

// A connection's other end: its address in text ("127.0.0.1") and its port, as the accepted socket gives it and
// libsoup gives it again with each message. No two connections open at once share it, and it holds for a
// connection's whole life, so it is the key by which a message finds its connection: libsoup hands over a
// socket address object of its own, whose identity says nothing.
struct Peer {
    std::string address;
    std::uint16_t port = 0;
    friend bool operator==(const Peer&, const Peer&) = default;
};

// Which connections to close, and when: by phase and age alone, on the caller's clock.
class ConnectionTable {
public:
    using Clock = std::chrono::steady_clock;
    using Key = Peer;
    enum class Phase {
        awaiting,   // no whole request yet: subject to the idle time
        answering,  // the request is read and its answer is being written: never idle
    };

    ConnectionTable(std::chrono::milliseconds idle, std::size_t most) : idle_(idle), most_(most) {}

    void add(const Key& key, Clock::time_point now);
    void enter(const Key& key, Phase phase, Clock::time_point now);
    void remove(const Key& key);
    std::size_t size() const { return entries_.size(); }
    bool full() const { return entries_.size() >= most_; }

    // Connections awaiting a request for longer than the idle time, oldest first.
    std::vector<Key> expired(Clock::time_point now) const;
    // The one to close for room: the longest awaiting, once it has waited a fifth of the idle time (a burst
    // of clients that each send their request at once is no reason to close any of them: they wait their
    // turn in the listen queue); failing that, with none awaiting, the longest answering, after as long.
    // Nothing while the oldest is younger: the caller waits.
    std::optional<Key> to_make_room(Clock::time_point now) const;

private:
    struct Entry {
        Key key;
        Phase phase = Phase::awaiting;
        Clock::time_point since;
    };
    std::chrono::milliseconds idle_;
    std::size_t most_;
    std::list<Entry> entries_;  // by the time they entered their phase, oldest first
};

// A request line longer than this is no request of the web view's.
constexpr std::size_t longest_request_line = 8192;

// What a look at a connection has found.
enum class Arrival {
    gone,     // the client has closed its end, or the socket failed
    nothing,  // nothing has come yet
    partial,  // some of the first line, not its end
    line,     // the whole first line
    garbage,  // as much as a look can hold, and no end of a line in it
};

// What the first bytes a client has sent make of its request line: `seen` is what one look (at most `room`
// bytes) returned, at least one byte. On Arrival::line, `line` is set to the line without its "\n".
Arrival request_line_in(std::string_view seen, std::size_t room, std::string& line);

// The request target as the client wrote it, from a request's first line ("GET <target> HTTP/1.1"):
// the path and query after the origin, dot segments and all. Nothing when the line has no target
// in origin or absolute form.
std::optional<std::string> raw_path_of(std::string_view request_line);

}  // namespace kelvara::shell::gtk
