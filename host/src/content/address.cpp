/*
 * Cuts addresses by exact text search, with no decoding or normalising; the results are views into
 * the caller's string, which must outlive them.
 */
#include "content/address.h"

namespace kelvara::content {

std::optional<std::string_view> after_origin(std::string_view origin, std::string_view address) {
    if (!address.starts_with(origin)) return std::nullopt;
    const std::string_view rest = address.substr(origin.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return rest;
    return std::nullopt;
}

std::optional<AbsoluteAddress> split_absolute(std::string_view address) {
    constexpr std::string_view separator = "://";
    const std::size_t scheme_end = address.find(separator);
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::size_t rest = address.find_first_of("/?#", scheme_end + separator.size());
    return AbsoluteAddress{address.substr(0, scheme_end),
                           rest == std::string_view::npos ? std::string_view() : address.substr(rest)};
}

}  // namespace kelvara::content
