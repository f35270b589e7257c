// Request answering: address -> requested path -> table entry (with the page as fallback) ->
// media type -> response.
#include "content/content_server.h"

#include <array>

#include "content/address.h"
#include "content/byte_range.h"
#include "content/media_type.h"
#include "content/text.h"

namespace kelvara::content {
namespace {

// The part of the address after the origin. The shell hands over only requests for the
// application origin; an address written with another authority is still answered by its path.
std::string_view path_of(std::string_view url, std::string_view origin) {
    if (const std::optional<std::string_view> rest = after_origin(origin, url)) return *rest;
    if (const std::optional<AbsoluteAddress> absolute = split_absolute(url)) return absolute->rest;
    return url;
}

std::string requested_path_of(std::string_view url, std::string_view origin) {
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view path = path_of(url, origin);
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = utf8_lossy(percent_decode(path));
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

struct Found {
    std::string key;
    std::string bytes;
};

// The requested file, else the page of that name, else the folder's page, else the site's page.
std::optional<Found> find(Table table, const std::string& requested) {
    const std::array<std::string, 4> candidates = {
        key_for(requested),
        key_for(requested + ".html"),
        key_for(requested + "/index.html"),
        key_for("index.html"),
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        bool tried = false;  // a damaged entry is not worth decoding twice
        for (std::size_t j = 0; j < i; ++j) tried = tried || candidates[j] == candidates[i];
        if (tried) continue;
        if (auto bytes = lookup(table, candidates[i])) return Found{candidates[i], std::move(*bytes)};
    }
    return std::nullopt;
}

Response not_found(std::string_view origin, const std::string& requested) {
    Response response;
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}};
    response.body = "asset not found: " + requested;
    return response;
}

void apply_range(Response& response, std::string_view header) {
    const std::size_t size = response.body.size();
    const ByteRange range = resolve_range(header, size);
    const std::string total = std::to_string(size);
    switch (range.kind) {
        case ByteRange::Kind::whole: return;
        case ByteRange::Kind::part:
            response.status = 206;
            response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                               std::to_string(range.last) + "/" + total);
            response.body.resize(range.last + 1);
            response.body.erase(0, range.first);
            return;
        case ByteRange::Kind::unsatisfiable:
            response.status = 416;
            // An empty answer has no content to type: only the origin header and where the file ends.
            std::erase_if(response.headers, [](const auto& h) { return h.first == "Content-Type"; });
            response.headers.emplace_back("Content-Range", "bytes */" + total);
            response.body.clear();
            return;
    }
}

}  // namespace

std::string key_for(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            key += '/';
            key += component;
        }
        start = end + 1;
    }
    if (key.empty()) key = "/";
    return key;
}

Response answer(Table table, std::string_view origin, std::string_view url, std::optional<std::string_view> range) {
    const std::string requested = requested_path_of(url, origin);
    std::optional<Found> found = find(table, requested);
    if (!found) return not_found(origin, requested);

    Response response;
    response.body = std::move(found->bytes);
    if (found->key.ends_with(".html") && !is_valid_utf8(response.body)) response.body = utf8_lossy(response.body);
    response.headers = {{"Content-Type", std::string(media_type(requested, response.body))},
                        {"Access-Control-Allow-Origin", std::string(origin)}};
    if (range) apply_range(response, *range);
    return response;
}

}  // namespace kelvara::content
