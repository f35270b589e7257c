// The application origin on Linux: an in-process HTTP server on the loopback address that the web view
// uses as its proxy, so the page's origin is exactly the application origin ("http://kelvara.localhost")
// with no port in it. Only requests for that origin are answered, from the content table; anything else
// is refused and nothing is ever forwarded.
#pragma once

#include "content/content_server.h"
#include "shell/glib_ptr.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <string>

namespace kelvara::shell {

class OriginServer {
public:
    // Starts listening on 127.0.0.1 (IPv4 only, a port the system picks) on the thread-default main
    // context; requests are answered as that context runs. Throws SetupError when it cannot listen.
    OriginServer(content::Table table, std::string origin);
    OriginServer(const OriginServer&) = delete;
    OriginServer& operator=(const OriginServer&) = delete;
    ~OriginServer();

    std::uint16_t port() const { return port_; }

    // "http://127.0.0.1:<port>", the proxy address for the web view.
    std::string proxy_uri() const;

private:
    static void on_request(SoupServer* server, SoupServerMessage* message, const char* path,
                           GHashTable* query, gpointer self);
    bool is_for_origin(SoupServerMessage* message) const;
    void serve(SoupServerMessage* message) const;

    content::Table table_;
    std::string origin_;  // "http://kelvara.localhost"
    std::string host_;    // "kelvara.localhost"
    GObjectPtr<SoupServer> server_;
    std::uint16_t port_ = 0;
};

}  // namespace kelvara::shell
