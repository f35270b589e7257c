#include "content/media_type.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace kelvara::content {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view s, std::string_view lower_prefix) {
    if (s.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i)
        if (lower(s[i]) != lower_prefix[i]) return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_png(std::string_view s) { return s.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8)); }

std::uint32_t big_endian32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
    return v;
}

// ISO base media files open with an "ftyp" box: size, "ftyp", major brand, minor version, then
// compatible brands. Any MP4 brand among the major and compatible brands makes it an MP4 file;
// QuickTime ("qt  "), 3GPP and audio-only brands do not.
bool is_mp4(std::string_view s) {
    if (s.size() < 16 || s.substr(4, 4) != "ftyp") return false;
    const std::uint32_t box = big_endian32(s, 0);
    if (box < 16 || box > s.size() || box % 4 != 0) return false;
    // clang-format off
    static constexpr std::array<std::string_view, 16> brands = {
        "isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9",
        "mp41", "mp42", "mp71", "avc1", "dash", "M4V ", "f4v ",
    };
    // clang-format on
    const auto is_mp4_brand = [](std::string_view brand) { return std::ranges::find(brands, brand) != brands.end(); };
    if (is_mp4_brand(s.substr(8, 4))) return true;
    for (std::size_t at = 16; at + 4 <= box; at += 4)
        if (is_mp4_brand(s.substr(at, 4))) return true;
    return false;
}

// An HTML document opens, after white space, with a document type declaration, a comment or one
// of the tags a page commonly starts with, in any case, the tag name ending in white space or ">".
bool is_html(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i])) ++i;
    s.remove_prefix(i);
    if (s.starts_with("<!--")) return true;
    static constexpr std::array<std::string_view, 18> openings = {
        "<!doctype html", "<html",   "<head", "<body", "<script", "<style", "<title",
        "<div",           "<p",      "<a",    "<b",    "<br",     "<h1",    "<table",
        "<font",          "<iframe", "<meta", "<link",
    };
    return std::ranges::any_of(openings, [s](std::string_view opening) {
        if (!starts_with_nocase(s, opening) || s.size() == opening.size()) return false;
        const char next = s[opening.size()];
        return next == '>' || is_space(next);
    });
}

}  // namespace

std::optional<std::string_view> sniff(std::string_view content) {
    if (is_png(content)) return "image/png";
    if (is_mp4(content)) return "video/mp4";
    if (is_html(content)) return "text/html";
    return std::nullopt;
}

std::string_view type_for_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return "text/html";
    const std::string_view ext = path.substr(dot + 1);
    // host/src/content/media-types.json, the table the JavaScript servers read too.
    static constexpr auto table = std::to_array<std::pair<std::string_view, std::string_view>>({
#include "media_types.inc"
    });
    for (const auto& [extension, type] : table)
        if (ext == extension) return type;
    return "text/html";
}

std::string_view media_type(std::string_view requested_path, std::string_view content) {
    if (ends_with(requested_path, ".svg")) return type_for_extension(requested_path);
    if (const auto sniffed = sniff(content)) return *sniffed;
    return type_for_extension(requested_path);
}

}  // namespace kelvara::content
