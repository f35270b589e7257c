// Which addresses belong to the application origin: the one rule both shells keep the web view inside.
#pragma once

#include <string_view>

namespace kelvara::shell {

// True for the origin itself and any address under it ("http://kelvara.localhost/a.png?x"), false for
// another host that merely starts the same ("http://kelvara.localhost.example/") and for anything else.
bool is_in_origin(std::string_view origin, std::string_view address);

}  // namespace kelvara::shell
