#include "shell/win32/errors.h"

#include "releaser.h"
#include "shell/shell.h"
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

std::string describe_failure(std::string_view what, HRESULT code, std::string_view call, CallPlace where) {
    std::string_view file = where.file;
    // The path as the compiler was given it: "host/src/shell/win32/webview.cpp" here, a full path with MSVC.
    if (const std::size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    std::string text(what);
    text += ": " + describe(code) + " in ";
    text += call;
    text += " at ";
    text += file;
    text += ":" + std::to_string(where.line);
    return text;
}

void check(HRESULT result, std::string_view what, std::string_view call, CallPlace where) {
    if (FAILED(result)) throw SetupError(describe_failure(what, result, call, where));
}

bool log_if_failed(HRESULT result, std::string_view what, std::string_view call, CallPlace where) noexcept {
    if (SUCCEEDED(result)) return true;
    try {
        OutputDebugStringW(widen(describe_failure(what, result, call, where) + "\n").c_str());
    } catch (...) {
        // Out of memory for the line: the call's failure is still lived with.
    }
    return false;
}

}  // namespace kelvara::shell::win32
