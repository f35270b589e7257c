// Byte-level text helpers for request addresses and page text.
#pragma once

#include <string>
#include <string_view>

namespace kelvara::content {

// The bytes as UTF-8 text: every maximal invalid subsequence (stray continuation byte, truncated,
// overlong or surrogate form, anything above U+10FFFF) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are valid UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// Decodes %XX escapes to raw bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// True when `text` is `lower` (written in lower case) but for the case of its ASCII letters, as a URI's scheme
// or an HTTP range unit is compared; nothing of the locale.
bool equals_ignoring_case(std::string_view text, std::string_view lower);

}  // namespace kelvara::content
