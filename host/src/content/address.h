// Where an address splits: the application origin, and the path, query and fragment after it. The one rule the
// content server and both shells use to tell an address of the origin from any other. Plain C++, no platform.
#pragma once

#include <optional>
#include <string_view>

namespace kelvara::content {

// What follows `origin` in `address` ("/exist.mp4?t=1" of "http://kelvara.localhost/exist.mp4?t=1", "" of the
// origin itself), when the address is the origin or under it: the origin must end where a path, a query or a
// fragment begins, so another host that merely starts the same ("http://kelvara.localhost.example/") or a port
// ("http://kelvara.localhost:8080/") is not under it. Nothing otherwise. Compared exactly, case and all.
std::optional<std::string_view> after_origin(std::string_view origin, std::string_view address);

// True for the origin itself and any address under it.
inline bool is_in_origin(std::string_view origin, std::string_view address) {
    return after_origin(origin, address).has_value();
}

// An address written with a scheme, split after its authority.
struct AbsoluteAddress {
    std::string_view scheme;  // before the first "://", as written ("http", "HTTP")
    std::string_view rest;    // from the first "/", "?" or "#" after the authority; "" when there is none
};

// Nothing when the address has no "://".
std::optional<AbsoluteAddress> split_absolute(std::string_view address);

}  // namespace kelvara::content
