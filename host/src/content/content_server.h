// Answers the web view's requests for the application origin from the packed content table.
// Plain C++: no platform headers, the table comes in as a parameter.
#pragma once

#include "content/content_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::content {

struct Response {
    int status = 200;
    // In the order they are sent. Content-Length is not among them: it is the body's size, and the
    // shell sends it.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The key a path names: "/" in front, components split at "/" and "\", empty and "." components
// dropped, ".." kept as it is ("a//b.png" and "a\b.png" give "/a/b.png"; "" gives "/").
std::string key_for(std::string_view path);

// Answers one request. `url` is the full address the web view asked for
// ("http://kelvara.localhost/exist.mp4?t=5"), `origin` the application origin
// ("http://kelvara.localhost"), `range` the Range header when the request carried one.
// Status 200 with the whole file, 206 with one satisfiable byte range, 416 for a range that
// starts past the end, 500 only when not even "/index.html" can be served.
Response answer(Table table, std::string_view origin, std::string_view url,
                std::optional<std::string_view> range = std::nullopt);

}  // namespace kelvara::content
