/*
 * Builds one-line UTF-8 error text from an HRESULT, the hexadecimal code first and the system's
 * message in brackets; a Win32 error is wrapped as an HRESULT and takes the same path.
 */
#include "shell/win32/errors.h"

#include "releaser.h"
#include "shell/win32/text.h"

#include <cstdio>
#include <memory>
#include <string_view>

namespace kelvara::shell::win32 {

std::string hex(HRESULT code) {
    // Holds 0x, eight digits and the terminating null.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::string describe(HRESULT code) {
    wchar_t* buffer = nullptr;
    const DWORD size =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The system allocates this text, so LocalFree must release it; when the lookup fails, the
    // size is 0 and the code alone is returned.
    const std::unique_ptr<wchar_t, Releaser<LocalFree>> owned(buffer);
    std::wstring_view text(buffer ? buffer : L"", size);
    // The system's texts end in a line break, and some carry more inside; the message is one line.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    if (text.empty()) return hex(code);
    std::string words = narrow(text);
    for (char& c : words)
        if (c == '\r' || c == '\n') c = ' ';
    return hex(code) + " (" + words + ")";
}

std::string describe_last_error() { return describe(HRESULT_FROM_WIN32(GetLastError())); }

}  // namespace kelvara::shell::win32
