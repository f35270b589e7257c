// Answers the web view's requests for the application origin from the packed content table.
// Plain C++: no platform headers, the table comes in as a parameter.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::content {

// One packed file: its key ("/exist.mp4") and its bytes as one Brotli stream.
struct Entry {
    std::string_view key;
    std::string_view stored;
};

using Table = std::span<const Entry>;

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
    std::string body;
};

// The table packed into this executable at build time.
Table packed_table();

// Decompressed file for a key, or nothing when the key is absent or its stream is damaged.
std::optional<std::string> lookup(Table table, std::string_view key);

// Answers one request. `url` is the full address the web view asked for
// ("http://kelvara.localhost/exist.mp4?t=5"), `origin` the application origin
// ("http://kelvara.localhost"), `range` the Range header when the request carried one.
Response answer(Table table, std::string_view origin, std::string_view url,
                std::optional<std::string_view> range = std::nullopt);

}  // namespace kelvara::content
