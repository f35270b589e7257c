// Whether the WebView2 runtime is installed, from the registry values its installers document
// (no WebView2 header or loader needed, so every build can tell).
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::shell::win32 {

using Version = std::array<unsigned long, 4>;

// "120.0.2210.91" -> {120, 0, 2210, 91}; nothing unless it is exactly four dot-separated decimal numbers.
std::optional<Version> parse_version(std::wstring_view text);

// Whether a runtime's version value names an installed runtime: missing, empty, unreadable or
// "0.0.0.0" all mean it is not there.
bool names_installed_runtime(const std::optional<std::wstring>& version);

// A string value (an expandable one expanded), or nothing when the key or the value is missing or is
// not a string.
// `view` is 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY.
std::optional<std::wstring> read_registry_string(HKEY root, const std::wstring& key, const std::wstring& value,
                                                 REGSAM view = 0);

// The runtime's client key, under SOFTWARE in the machine's 32-bit view and under Software for the user.
inline constexpr wchar_t runtime_client_key[] =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Installed for the whole machine or for this user.
bool webview2_runtime_installed();

}  // namespace kelvara::shell::win32
