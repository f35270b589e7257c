/*
 * Turns the text of a Range header into inclusive byte positions within a body of known size. The
 * text is narrowed in stages: the unit before "=", the one non-empty element of the list after it,
 * then the two sides of that element's first "-". Syntax is judged before size, so a malformed
 * range gives `whole` even for an empty body.
 */
#include "content/byte_range.h"

#include "content/text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvara::content {
namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}

// Decimal digits only; a number too large for size_t saturates, which still compares correctly
// against any real file size.
std::optional<std::size_t> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    std::size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::size_t>(c - '0');
        // Checked before multiplying, so the sum cannot wrap; once `v` is `max`, every further
        // digit leaves it there.
        v = v > (max - d) / 10 ? max : v * 10 + d;
    }
    return v;
}

}  // namespace

ByteRange resolve_range(std::string_view header, std::size_t size) {
    using Kind = ByteRange::Kind;
    header = trim(header);
    const std::size_t eq = header.find('=');
    if (eq == std::string_view::npos || !equals_ignoring_case(header.substr(0, eq), "bytes")) return {};

    // A range set is a comma-separated list in which empty elements are allowed.
    std::string_view spec;
    int specs = 0;
    std::string_view rest = header.substr(eq + 1);
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view element = trim(rest.substr(0, comma));
        if (!element.empty()) {
            spec = element;
            ++specs;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // Counts only non-empty elements: "bytes=,0-9," still holds one range, "bytes=," none.
    if (specs != 1) return {};

    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view first_text = spec.substr(0, dash);
    const std::string_view last_text = spec.substr(dash + 1);

    if (first_text.empty()) {  // suffix: the last N bytes
        const auto length = number(last_text);
        if (!length) return {};
        // Past this check `size` is at least 1, so `size - 1` cannot wrap.
        if (*length == 0 || size == 0) return {Kind::unsatisfiable};
        // Of 1000 bytes, "-500" gives 500 to 999, and "-5000" the whole body as 0 to 999.
        return {Kind::part, size - std::min(*length, size), size - 1};
    }
    const auto first = number(first_text);
    if (!first) return {};
    // Stands for an open end such as "100-" until the clamp below cuts it to the last byte.
    std::size_t last = std::numeric_limits<std::size_t>::max();
    if (!last_text.empty()) {
        const auto parsed = number(last_text);
        if (!parsed || *parsed < *first) return {};
        last = *parsed;
    }
    // Also catches an empty body, which keeps `size - 1` from wrapping.
    if (*first >= size) return {Kind::unsatisfiable};
    return {Kind::part, *first, std::min(last, size - 1)};
}

}  // namespace kelvara::content
