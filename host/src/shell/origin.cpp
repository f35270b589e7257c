/*
 * Matches an address by exact text prefix and the character after it, so an added ":80" falls
 * outside.
 */
#include "shell/origin.h"

namespace kelvara::shell {

bool is_in_origin(std::string_view origin, std::string_view address) {
    if (!address.starts_with(origin)) return false;
    const std::string_view rest = address.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace kelvara::shell
