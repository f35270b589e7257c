/*
 * Decides whether a WebView2 runtime is installed by reading its version string from the registry,
 * for the machine first and then for the user. Each string goes through the parser, and four
 * numbers that are not all zero count as installed. A failed read or parse travels as an empty
 * optional, which counts as not installed.
 */
#include "shell/win32/runtime.h"

#include "releaser.h"

#include <memory>
#include <type_traits>

namespace kelvara::shell::win32 {
namespace {

using KeyPtr = std::unique_ptr<std::remove_pointer_t<HKEY>, Releaser<RegCloseKey>>;

}  // namespace

std::optional<Version> parse_version(std::wstring_view text) {
    Version version{};
    std::size_t part = 0;
    std::size_t digits = 0;
    for (const wchar_t c : text) {
        if (c == L'.') {
            // "1..2" stops here on its empty part and "1.2.3.4.5" on its fourth dot, so part is a
            // valid index at each write below.
            if (digits == 0 || ++part == version.size()) return std::nullopt;
            digits = 0;
        } else if (c >= L'0' && c <= L'9') {
            if (++digits > 9) return std::nullopt;  // keeps every part inside 32 bits
            version[part] = version[part] * 10 + static_cast<unsigned long>(c - L'0');
        } else {
            return std::nullopt;
        }
    }
    // Rejects empty text, a trailing dot and too few parts: "1.2.3" ends with part at 2, not 3.
    if (digits == 0 || part != version.size() - 1) return std::nullopt;
    return version;
}

bool names_installed_runtime(const std::optional<std::wstring>& version) {
    if (!version) return false;
    const std::optional<Version> parsed = parse_version(*version);
    return parsed && *parsed != Version{};
}

std::optional<std::wstring> read_registry_string(HKEY root, const std::wstring& key, const std::wstring& value,
                                                 REGSAM view) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS) return std::nullopt;
    const KeyPtr opened(raw);
    // The size can change between the two calls when someone writes the value meanwhile: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD bytes = 0;
        LSTATUS status = RegGetValueW(opened.get(), nullptr, value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
        if (status != ERROR_SUCCESS) return std::nullopt;
        // One character more than reported, so an odd byte count, rounded down by the division,
        // still fits.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(opened.get(), nullptr, value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &bytes);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return std::nullopt;
        // The byte count includes the terminating null, which the loop below drops with any others
        // stored at the end.
        text.resize(bytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return text;
    }
    return std::nullopt;
}

bool webview2_runtime_installed() {
    const std::wstring key = runtime_client_key;
    // The user's key is read only when the machine's names no runtime.
    return names_installed_runtime(
               read_registry_string(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + key, L"pv", KEY_WOW64_32KEY)) ||
           names_installed_runtime(read_registry_string(HKEY_CURRENT_USER, L"Software\\" + key, L"pv"));
}

}  // namespace kelvara::shell::win32
