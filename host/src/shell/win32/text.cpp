/*
 * Converts between UTF-8 and UTF-16 by calling the Windows function twice, once to measure and
 * once to fill a string of that size.
 */
#include "shell/win32/text.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace kelvara::shell::win32 {
namespace {

// The API takes lengths as int, where a plain cast could turn a huge size negative, and -1 means
// null-terminated input.
int length_of(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long for the Windows API");
    return static_cast<int>(size);
}

}  // namespace

// Without MB_ERR_INVALID_CHARS and WC_ERR_INVALID_CHARS both conversions replace what they cannot
// read with U+FFFD instead of failing.
std::wstring widen(std::string_view utf8) {
    // The API fails on a length of 0, so empty text returns early.
    if (utf8.empty()) return {};
    const int in = length_of(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), size);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int in = length_of(utf16.size());
    // With CP_UTF8 the last two arguments must be null.
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace kelvara::shell::win32
