#include "shell/origin_server.h"

#include "shell/shell.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvara::shell {
namespace {

std::string host_of(const std::string& origin) {
    std::unique_ptr<GUri, Releaser<g_uri_unref>> uri(g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri || !g_uri_get_host(uri.get()))
        throw SetupError("origin server: bad application origin \"" + origin + "\"");
    return g_uri_get_host(uri.get());
}

void refuse(SoupServerMessage* message) {
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Content-Type", "text/plain");
    soup_message_headers_set_content_length(headers, 0);
}

}  // namespace

OriginServer::OriginServer(content::Table table, std::string origin)
    : table_(table), origin_(std::move(origin)), host_(host_of(origin_)) {
    // raw-paths: the content server percent-decodes the path itself; libsoup must not decode it first.
    server_.reset(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "raw-paths", TRUE, nullptr)));
    if (!server_) throw SetupError("origin server: cannot create the HTTP server");
    soup_server_add_handler(server_.get(), nullptr, &OriginServer::on_request, this, nullptr);

    GError* raw = nullptr;
    if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw)) {
        GErrorPtr error(raw);
        throw SetupError(std::string("origin server: cannot listen on 127.0.0.1: ") +
                         (error ? error->message : "unknown error"));
    }
    GSList* uris = soup_server_get_uris(server_.get());
    if (uris) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (port_ == 0) throw SetupError("origin server: no listening port");
}

OriginServer::~OriginServer() {
    if (server_) soup_server_disconnect(server_.get());
}

std::string OriginServer::proxy_uri() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void OriginServer::on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                              gpointer self) {
    auto* server = static_cast<const OriginServer*>(self);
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

void OriginServer::serve(SoupServerMessage* message) const {
    GUri* uri = soup_server_message_get_uri(message);
    std::string url = origin_;
    url += g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri)) {
        url += '?';
        url += query;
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

}  // namespace kelvara::shell
