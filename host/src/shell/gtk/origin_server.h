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
#include "shell/gtk/origin_server_reading.h"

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

// The peer an internet socket address names; nothing for any other kind of address, or none.
std::optional<Peer> peer_of(GSocketAddress* address);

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

}  // namespace kelvara::shell::gtk
