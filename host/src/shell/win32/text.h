// UTF-8 (the program's strings) to UTF-16 (the Windows API's) and back.
#pragma once

#include <string>
#include <string_view>

namespace kelvara::shell::win32 {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace kelvara::shell::win32
