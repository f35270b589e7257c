#include "shell/gtk/origin_server.h"

#include "shell/shell.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvara::shell::gtk {
namespace {

// How often idle connections are looked for, and trickling ones looked at again.
constexpr guint sweep_interval_ms = 250;
// How long accepting pauses while every connection held is young, or after an error.
constexpr guint accept_pause_ms = 100;

std::string host_of(const std::string& origin) {
    std::unique_ptr<GUri, Releaser<g_uri_unref>> uri(g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri || !g_uri_get_host(uri.get()))
        throw SetupError("origin server: bad application origin \"" + origin + "\"");
    return g_uri_get_host(uri.get());
}

// Every answer ends its connection: libsoup would keep an idle one open for as long as the client does.
void end_after_answer(SoupMessageHeaders* headers) { soup_message_headers_replace(headers, "Connection", "close"); }

void refuse(SoupServerMessage* message) {
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Content-Type", "text/plain");
    soup_message_headers_set_content_length(headers, 0);
    end_after_answer(headers);
}

GSourcePtr attach(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, g_main_context_get_thread_default());
    return GSourcePtr(source);
}

// Looks at what the client has sent so far without taking it, so that libsoup still reads all of it.
Arrival peek_request_line(GSocket* socket, std::string& line) {
    char buffer[longest_request_line];
    ssize_t n = recv(g_socket_get_fd(socket), buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return Arrival::gone;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Arrival::nothing : Arrival::gone;
    return request_line_in(std::string_view(buffer, static_cast<std::size_t>(n)), sizeof buffer, line);
}

// The log domain of the origin server's lines, which GLib shows when G_MESSAGES_DEBUG names it (or is "all").
constexpr const char* log_domain = "kelvara-origin-server";

}  // namespace

std::optional<Peer> peer_of(GSocketAddress* address) {
    if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return std::nullopt;
    auto* inet = G_INET_SOCKET_ADDRESS(address);
    GFreePtr<char> text(g_inet_address_to_string(g_inet_socket_address_get_address(inet)));
    return Peer{text.get(), g_inet_socket_address_get_port(inet)};
}

// ---- OriginServer ----

struct OriginServer::Connection {
    GObjectPtr<GSocket> socket;
    Peer peer;                          // what libsoup tells its messages apart by (it keeps no socket)
    GSourcePtr watch;                   // readable, until the request line is in or the client trickles
    std::optional<std::string> target;  // the request target as sent, once its line is in
    bool handed_over = false;           // libsoup reads the request and writes the answer
};

OriginServer::OriginServer(content::Table table, std::string origin, ConnectionLimits limits)
    : table_(table),
      origin_(std::move(origin)),
      host_(host_of(origin_)),
      limits_(limits),
      ages_(limits.idle, limits.most) {
    // raw-paths: the content server percent-decodes the path itself; libsoup must not decode it first.
    server_.reset(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "raw-paths", TRUE, nullptr)));
    if (!server_) throw SetupError("origin server: cannot create the HTTP server");
    soup_server_add_handler(server_.get(), nullptr, &OriginServer::on_request, this, nullptr);
    g_signal_connect(server_.get(), "request-read", G_CALLBACK(&OriginServer::on_request_read), this);
    g_signal_connect(server_.get(), "request-finished", G_CALLBACK(&OriginServer::on_request_done), this);
    g_signal_connect(server_.get(), "request-aborted", G_CALLBACK(&OriginServer::on_request_done), this);

    // The listening socket is ours, not libsoup's: libsoup's queues 10 connections and accepts without bound.
    auto fail = [](const char* what, GError* raw) {
        GErrorPtr error(raw);
        return SetupError(std::string("origin server: ") + what + ": " + (error ? error->message : "unknown error"));
    };
    GError* raw = nullptr;
    listener_.reset(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &raw));
    if (!listener_) throw fail("cannot make a socket", raw);
    GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
    g_socket_set_listen_backlog(listener_.get(), limits_.backlog);
    if (!g_socket_bind(listener_.get(), address.get(), FALSE, &raw) || !g_socket_listen(listener_.get(), &raw))
        throw fail("cannot listen on 127.0.0.1", raw);
    g_socket_set_blocking(listener_.get(), FALSE);
    GObjectPtr<GSocketAddress> bound(g_socket_get_local_address(listener_.get(), &raw));
    if (!bound) throw fail("no listening port", raw);
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));

    accepting_ = attach(g_socket_create_source(listener_.get(), G_IO_IN, nullptr),
                        G_SOURCE_FUNC(&OriginServer::on_incoming), this);
    sweeping_ = attach(g_timeout_source_new(sweep_interval_ms), &OriginServer::on_sweep, this);
}

OriginServer::~OriginServer() {
    accepting_.reset();
    resuming_.reset();
    sweeping_.reset();
    g_signal_handlers_disconnect_by_data(server_.get(), this);
    for (Connection& connection : connections_) {
        connection.watch.reset();
        g_socket_close(connection.socket.get(), nullptr);
    }
    connections_.clear();
    soup_server_disconnect(server_.get());
}

std::string OriginServer::proxy_uri() const { return "http://127.0.0.1:" + std::to_string(port_); }

gboolean OriginServer::on_incoming(GSocket*, GIOCondition, gpointer self) {
    static_cast<OriginServer*>(self)->accept_waiting();
    return G_SOURCE_CONTINUE;
}

gboolean OriginServer::on_resume_accepting(gpointer self) {
    auto* server = static_cast<OriginServer*>(self);
    server->accepting_ = attach(g_socket_create_source(server->listener_.get(), G_IO_IN, nullptr),
                                G_SOURCE_FUNC(&OriginServer::on_incoming), server);
    server->resuming_.reset();
    return G_SOURCE_REMOVE;
}

void OriginServer::accept_waiting() {
    // A bounded batch, so that a flood of connections cannot keep the loop from everything else.
    for (int i = 0; i < 64; i++) {
        if (ages_.full()) {
            std::optional<ConnectionTable::Key> room = ages_.to_make_room(ConnectionTable::Clock::now());
            if (!room) return pause_accepting();
            close(*room);
        }
        GError* raw = nullptr;
        GSocket* socket = g_socket_accept(listener_.get(), nullptr, &raw);
        if (socket) {
            take(socket);
            continue;
        }
        GErrorPtr error(raw);
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return;
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES)) {
            if (std::optional<ConnectionTable::Key> room = ages_.to_make_room(ConnectionTable::Clock::now())) {
                close(*room);
                continue;
            }
        }
        // Out of descriptors with none of ours to give back yet, or a connection reset while it waited.
        return pause_accepting();
    }
}

// The listener stays readable while connections wait in its queue, so watching it now would spin. Accepting
// resumes when one of ours closes, or after a short pause.
void OriginServer::pause_accepting() {
    if (resuming_) return;
    accepting_.reset();
    resuming_ = attach(g_timeout_source_new(accept_pause_ms), &OriginServer::on_resume_accepting, this);
}

void OriginServer::take(GSocket* accepted) {
    GObjectPtr<GSocket> socket(accepted);
    GObjectPtr<GSocketAddress> remote(g_socket_get_remote_address(socket.get(), nullptr));
    std::optional<Peer> peer = peer_of(remote.get());
    if (!peer) {
        // The client went away before it was accepted: there is no one to answer.
        g_socket_close(socket.get(), nullptr);
        return;
    }
    // A record of the same peer is of a connection the system has already ended (it keeps no two open at once),
    // whose end this server has not seen yet.
    close(*peer);
    Connection& connection = connections_.emplace_back();
    connection.socket = std::move(socket);
    connection.peer = std::move(*peer);
    ages_.add(connection.peer, ConnectionTable::Clock::now());
    connection.watch = attach(g_socket_create_source(connection.socket.get(), G_IO_IN, nullptr),
                              G_SOURCE_FUNC(&OriginServer::on_readable), this);
}

gboolean OriginServer::on_readable(GSocket* socket, GIOCondition, gpointer self) {
    auto* server = static_cast<OriginServer*>(self);
    if (Connection* connection = server->find(socket)) server->look_for_request(*connection);
    return G_SOURCE_CONTINUE;  // a closed or handed-over connection has destroyed its watch already
}

void OriginServer::look_for_request(Connection& connection) {
    std::string line;
    switch (peek_request_line(connection.socket.get(), line)) {
        case Arrival::nothing: return;
        case Arrival::partial:
            // What has come stays unread until the line is whole, so the socket stays readable: watching it
            // would spin. The sweep looks again, until the line is in or the idle time is up.
            connection.watch.reset();
            return;
        case Arrival::line:
            connection.target = raw_path_of(line);
            hand_over(connection);
            return;
        case Arrival::gone:
        case Arrival::garbage: close(connection.peer); return;
    }
}

void OriginServer::hand_over(Connection& connection) {
    connection.watch.reset();
    connection.handed_over = true;
    // libsoup may answer, and so end the connection and its record, before it returns.
    const Peer peer = connection.peer;
    GObjectPtr<GSocket> socket(G_SOCKET(g_object_ref(connection.socket.get())));
    GObjectPtr<GSocketAddress> remote(g_socket_get_remote_address(socket.get(), nullptr));
    GObjectPtr<GSocketAddress> local(g_socket_get_local_address(socket.get(), nullptr));
    GObjectPtr<GSocketConnection> stream(g_socket_connection_factory_create_connection(socket.get()));
    GError* raw = nullptr;
    if (remote && local &&
        soup_server_accept_iostream(server_.get(), G_IO_STREAM(stream.get()), local.get(), remote.get(), &raw))
        return;
    // The client has gone (its address is gone with it), or libsoup would not take the connection. Either way
    // there is no one to answer; the first time is worth a line in the log, the rest only repeat it.
    GErrorPtr error(raw);
    if (!told_of_refused_hand_over_) {
        told_of_refused_hand_over_ = true;
        g_log(log_domain, G_LOG_LEVEL_INFO, "a connection from %s:%u was closed unanswered: %s (said once)",
              peer.address.c_str(), static_cast<unsigned>(peer.port),
              error ? error->message : "its addresses could not be read");
    }
    close(peer);
}

gboolean OriginServer::on_sweep(gpointer self) {
    auto* server = static_cast<OriginServer*>(self);
    for (const Peer& peer : server->ages_.expired(ConnectionTable::Clock::now())) server->close(peer);
    std::vector<Peer> trickling;
    for (const Connection& connection : server->connections_)
        if (!connection.watch && !connection.handed_over) trickling.push_back(connection.peer);
    for (const Peer& peer : trickling)
        if (Connection* connection = server->find(peer)) server->look_for_request(*connection);
    return G_SOURCE_CONTINUE;
}

OriginServer::Connection* OriginServer::find(const Peer& peer) {
    auto found = std::find_if(connections_.begin(), connections_.end(),
                              [&peer](const Connection& connection) { return connection.peer == peer; });
    return found == connections_.end() ? nullptr : &*found;
}

OriginServer::Connection* OriginServer::find(const GSocket* socket) {
    auto found = std::find_if(connections_.begin(), connections_.end(),
                              [socket](const Connection& connection) { return connection.socket.get() == socket; });
    return found == connections_.end() ? nullptr : &*found;
}

OriginServer::Connection* OriginServer::of(SoupServerMessage* message) {
    const std::optional<Peer> peer = peer_of(soup_server_message_get_remote_address(message));
    return peer ? find(*peer) : nullptr;
}

// Closing the socket itself, not asking libsoup: whatever libsoup still holds of it fails at its next
// read or write and lets go.
void OriginServer::close(const Peer& peer) {
    ages_.remove(peer);
    auto found = std::find_if(connections_.begin(), connections_.end(),
                              [&peer](const Connection& connection) { return connection.peer == peer; });
    if (found == connections_.end()) return;
    found->watch.reset();
    g_socket_shutdown(found->socket.get(), TRUE, TRUE, nullptr);
    g_socket_close(found->socket.get(), nullptr);
    connections_.erase(found);
    if (resuming_ && !ages_.full()) on_resume_accepting(this);
}

void OriginServer::on_request_read(SoupServer*, SoupServerMessage* message, gpointer self) {
    auto* server = static_cast<OriginServer*>(self);
    if (Connection* connection = server->of(message))
        server->ages_.enter(connection->peer, ConnectionTable::Phase::answering, ConnectionTable::Clock::now());
}

void OriginServer::on_request_done(SoupServer*, SoupServerMessage* message, gpointer self) {
    auto* server = static_cast<OriginServer*>(self);
    if (Connection* connection = server->of(message)) server->close(connection->peer);
}

void OriginServer::on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
    auto* server = static_cast<OriginServer*>(self);
    if (server->is_for_origin(message))
        server->serve(message);
    else
        refuse(message);
}

// Only the application origin, asked for in proxy form. A tunnel (CONNECT) would carry anything anywhere.
bool OriginServer::is_for_origin(SoupServerMessage* message) const {
    if (soup_server_message_get_method(message) == SOUP_METHOD_CONNECT) return false;
    GUri* uri = soup_server_message_get_uri(message);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    int port = g_uri_get_port(uri);
    return scheme && g_strcmp0(scheme, "http") == 0 && host && host_ == host && (port == -1 || port == 80);
}

void OriginServer::serve(SoupServerMessage* message) {
    // The path as the client wrote it: libsoup's parsed address has its dot segments resolved already,
    // and the content server's key rule must see them.
    std::string url = origin_;
    Connection* connection = of(message);
    if (connection && connection->target) {
        url += *connection->target;
    } else {
        GUri* uri = soup_server_message_get_uri(message);
        url += g_uri_get_path(uri);
        if (const char* query = g_uri_get_query(uri)) {
            url += '?';
            url += query;
        }
    }

    SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(message);
    std::optional<std::string> range;
    if (const char* value = soup_message_headers_get_one(request_headers, "Range")) range = value;
    // libsoup slices a 200 answer to a range request on its own and gets large end offsets wrong;
    // the content server answers ranges itself, so libsoup must not see the header.
    soup_message_headers_remove(request_headers, "Range");

    content::Response response =
        content::answer(table_, origin_, url, range ? std::optional<std::string_view>(*range) : std::nullopt);

    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The content server leaves the length to the sender: it is that of the body sent.
    soup_message_headers_set_content_length(headers, static_cast<goffset>(response.body.size()));
    end_after_answer(headers);

    SoupMessageBody* out = soup_server_message_get_response_body(message);
    if (!response.body.empty()) {
        // Hand the body over without copying it; it is freed once libsoup has written it.
        auto* body = new std::string(std::move(response.body));
        GBytesPtr bytes(g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body));
        soup_message_body_append_bytes(out, bytes.get());
    }
    soup_message_body_complete(out);
}

}  // namespace kelvara::shell::gtk
