// The application origin on Linux: an in-process HTTP server on the loopback address that the web view
// uses as its proxy, so the page's origin is exactly the application origin ("http://kelvara.localhost")
// with no port in it. Only requests for that origin are answered, from the content table; anything else
// is refused and nothing is ever forwarded.
//
// Any local process can reach that port, so the server keeps its connections in hand itself: it accepts
// them, closes those that bring no whole request within the idle time (or whose client has gone), holds
// at most a fixed number (closing the longest-idle one first), and answers one request per connection.
// libsoup parses each request and writes its answer.
#pragma once

#include "content/content_server.h"
#include "shell/gtk/glib_ptr.h"

#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::shell::gtk {

struct ConnectionLimits {
    // A connection that has not brought a whole request this long after it opened is closed. The web view
    // sends its request at once; an answer being written (a clip playing) is never idle.
    std::chrono::milliseconds idle{5000};
    // Connections held at once; the longest-idle one is closed to make room for a new one (ConnectionTable).
    std::size_t most = 256;
    // Connections the system may queue before they are accepted: a burst of hundreds waits its turn.
    int backlog = 1024;
};

// A connection's other end: its address in text ("127.0.0.1") and its port, as the accepted socket gives it and
// libsoup gives it again with each message. No two connections open at once share it, and it holds for a
// connection's whole life, so it is the key by which a message finds its connection: libsoup hands over a
// socket address object of its own, whose identity says nothing.
struct Peer {
    std::string address;
    std::uint16_t port = 0;
    friend bool operator==(const Peer&, const Peer&) = default;
};

// The peer an internet socket address names; nothing for any other kind of address, or none.
std::optional<Peer> peer_of(GSocketAddress* address);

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

class OriginServer {
public:
    // Starts listening on 127.0.0.1 (IPv4 only, a port the system picks) on the thread-default main
    // context; requests are answered as that context runs. Throws SetupError when it cannot listen.
    OriginServer(content::Table table, std::string origin, ConnectionLimits limits = {});
    OriginServer(const OriginServer&) = delete;
    OriginServer& operator=(const OriginServer&) = delete;
    ~OriginServer();

    std::uint16_t port() const { return port_; }

    // "http://127.0.0.1:<port>", the proxy address for the web view.
    std::string proxy_uri() const;

private:
    struct Connection;

    static gboolean on_incoming(GSocket* listener, GIOCondition, gpointer self);
    static gboolean on_readable(GSocket* socket, GIOCondition, gpointer self);
    static gboolean on_sweep(gpointer self);
    static gboolean on_resume_accepting(gpointer self);
    static void on_request(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                           gpointer self);
    static void on_request_read(SoupServer*, SoupServerMessage* message, gpointer self);
    static void on_request_done(SoupServer*, SoupServerMessage* message, gpointer self);

    void accept_waiting();
    void pause_accepting();
    void take(GSocket* accepted);
    void look_for_request(Connection& connection);
    void hand_over(Connection& connection);
    void close(const Peer& peer);
    Connection* find(const Peer& peer);
    Connection* find(const GSocket* socket);
    Connection* of(SoupServerMessage* message);
    bool is_for_origin(SoupServerMessage* message) const;
    void serve(SoupServerMessage* message);

    content::Table table_;
    std::string origin_;  // "http://kelvara.localhost"
    std::string host_;    // "kelvara.localhost"
    ConnectionLimits limits_;
    GObjectPtr<SoupServer> server_;
    GObjectPtr<GSocket> listener_;
    GSourcePtr accepting_;  // while the listener is watched
    GSourcePtr resuming_;   // while accepting pauses
    GSourcePtr sweeping_;
    std::list<Connection> connections_;
    ConnectionTable ages_;
    std::uint16_t port_ = 0;
    bool told_of_refused_hand_over_ = false;  // said once, in the log (a local client can provoke it at will)
};

// The request target as the client wrote it, from a request's first line ("GET <target> HTTP/1.1"):
// the path and query after the origin, dot segments and all. Nothing when the line has no target
// in origin or absolute form.
std::optional<std::string> raw_path_of(std::string_view request_line);

}  // namespace kelvara::shell::gtk
