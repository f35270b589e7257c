// libFuzzer target: any request address and Range header against a small table, and any bytes as
// a stored stream. Built and run by tools/fuzz-content.sh.
//
// Input: first byte = flags, then the address after the origin, then (after the first "\n")
// the Range header. Flag 1: send the Range header. Flag 2: the rest of the input is instead the
// stored stream of "/index.html" (the size it claims in the second byte, when flag 4 is set).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/content_server.h"
#include "fixture_table.h"

namespace {

using kelvara::content::Response;
using kelvara::content::testing::FixtureTable;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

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
    return 0;
}
