// The Windows shell's helpers that need no window, run as a Windows program (under Wine here).
#include "shell/shell.h"
#include "shell/win32/dpi.h"
#include "shell/win32/errors.h"
#include "shell/win32/response.h"
#include "shell/win32/runtime.h"
#include "shell/win32/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvara::shell::win32 {
namespace {

// ---- Text ----

struct TextCase {
    // Both fields carry their own length, so a case can hold a NUL inside its text. Such a case
    // must pass the length itself, as the last one does with 3, because a bare literal would end
    // at the NUL.
    std::string utf8;
    std::wstring utf16;
};

class Text : public ::testing::TestWithParam<TextCase> {};

// Each pair is checked in both directions, so a case belongs here only if its text survives the
// round trip. Input that gets replaced is lossy and needs a test of its own.
TEST_P(Text, ConvertsBothWays) {
    EXPECT_EQ(widen(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(narrow(GetParam().utf16), GetParam().utf8);
}

// The prefix makes this suite "Win32/Text", which keeps it apart from the plain TEST cases under
// "Text". Without it both would share one suite name with different fixture classes, which
// GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(Win32, Text,
                         ::testing::Values(TextCase{"", L""}, TextCase{"kelvara-system", L"kelvara-system"},
                                           TextCase{"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
                                           TextCase{"\xF0\x9F\x98\x80", L"\U0001F600"},  // a surrogate pair
                                           TextCase{std::string("a\0b", 3), std::wstring(L"a\0b", 3)}));

TEST(Text, ReplacesWhatItCannotRead) {
    // The literal is split because a hex escape takes every hex digit that follows: "\xFFb" would
    // be read as one escape. The "b" after "\xBD" below is kept apart for the same reason.
    EXPECT_EQ(widen(std::string("a\xFF") + "b"), L"a\uFFFDb");
    // 0xD800 is the first half of a surrogate pair with no second half. It is added as a number
    // because a literal may not name a lone surrogate. EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(narrow(std::wstring(L"a") + wchar_t(0xD800) + L"b"), std::string("a\xEF\xBF\xBD") + "b");
}

// ---- Error codes ----

TEST(Errors, ShowsEveryCodeInHex) {
    EXPECT_EQ(hex(S_OK), "0x00000000");
    // ERROR_FILE_NOT_FOUND is 2; the macro adds the failure bit and the Win32 facility,
    // 0x80070000. The result is negative as an HRESULT, yet must print as eight unsigned digits.
    EXPECT_EQ(hex(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "0x80070002");
    EXPECT_EQ(hex(E_NOINTERFACE), "0x80004002");
}

TEST(Errors, AddsTheSystemsTextOnOneLine) {
    // The wording depends on the system and its language, so only the frame around it is checked:
    // the code, the brackets and the absence of line breaks, with which system messages commonly
    // end.
    const std::string text = describe(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(text.starts_with("0x80070002 (")) << text;
    EXPECT_TRUE(text.ends_with(")")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
}

// With no system text to add, the brackets go too, leaving the same string as the bare code. The
// cast is needed because the literal is above the range of a signed 32-bit HRESULT.
TEST(Errors, UnknownCodeIsJustItsNumber) { EXPECT_EQ(describe(static_cast<HRESULT>(0xA0BC1234)), "0xA0BC1234"); }

// A failed call's line: what could not be done, the code, the call, and the place by its file's name alone
// (the compiler was given a path with folders).
TEST(Errors, FailedCallNamesTheCallAndThePlace) {
    // Taken once and passed to both calls below, so that the expected text and both messages share
    // one line number. A second here() would carry the number of its own line.
    const auto here = CallPlace::here();
    const std::string place = "win32_helpers_test.cpp:" + std::to_string(here.line);
    EXPECT_EQ(describe_failure("cannot place the view", static_cast<HRESULT>(0xA0BC1234), "IThing::put_Place", here),
              "cannot place the view: 0xA0BC1234 in IThing::put_Place at " + place);
    try {
        check(static_cast<HRESULT>(0xA0BC1234), "cannot place the view", "IThing::put_Place", here);
        // Reached only if check() returns. It records the failure without throwing, so the handler
        // below sees nothing but what check() itself threw.
        ADD_FAILURE() << "a failure passed";
    } catch (const SetupError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot place the view: 0xA0BC1234 in IThing::put_Place at " + place);
    }
}

TEST(Errors, SuccessCodesPassAndFailuresAreLoggedNotThrown) {
    // S_FALSE is 1, a success code other than S_OK, so a helper that compared with S_OK instead of
    // testing the sign would fail here.
    for (const HRESULT success : {S_OK, S_FALSE}) {
        EXPECT_NO_THROW(check(success, "cannot", "IThing::Call"));
        EXPECT_TRUE(log_if_failed(success, "cannot", "IThing::Call"));
    }
    // An exception would fail the test as well, so this holds both halves: the failure is reported
    // by the return value, and control comes back to the caller.
    EXPECT_FALSE(log_if_failed(E_ABORT, "cannot give the view the keys", "IThing::MoveFocus"));
}

// ---- Runtime versions and the registry ----

struct VersionCase {
    std::wstring text;
    std::optional<Version> version;
    bool installed;
};

class Versions : public ::testing::TestWithParam<VersionCase> {};

// A version is exactly four dotted numbers with nothing before, between or after them. The
// ten-digit part is refused even though 1234567890 would fit in 32 bits.
TEST_P(Versions, ParseAndTellAnInstalledRuntime) {
    EXPECT_EQ(parse_version(GetParam().text), GetParam().version);
    EXPECT_EQ(names_installed_runtime(GetParam().text), GetParam().installed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Win32, Versions,
    ::testing::Values(VersionCase{L"120.0.2210.91", Version{120, 0, 2210, 91}, true},
                      VersionCase{L"0.0.0.1", Version{0, 0, 0, 1}, true},
                      VersionCase{L"0.0.0.0", Version{0, 0, 0, 0}, false},  // what an uninstall leaves
                      VersionCase{L"", std::nullopt, false},
                      VersionCase{L"120.0.2210", std::nullopt, false},
                      VersionCase{L"120.0.2210.91.1", std::nullopt, false},
                      VersionCase{L"120..2210.91", std::nullopt, false},
                      VersionCase{L"120.0.2210.", std::nullopt, false},
                      VersionCase{L" 120.0.2210.91", std::nullopt, false},
                      VersionCase{L"120.0.2210.9x", std::nullopt, false},
                      VersionCase{L"1234567890.0.0.0", std::nullopt, false}));
// clang-format on

TEST(Versions, MissingValueIsNoRuntime) { EXPECT_FALSE(names_installed_runtime(std::nullopt)); }

// A key of the tests' own under the current user, removed again after each test.
class Registry : public ::testing::Test {
protected:
    // One fixed path serves all tests of the fixture, so two runs at once under the same user
    // would delete each other's values.
    static constexpr wchar_t key[] = L"Software\\kelvara-system-tests";
    void SetUp() override {
        HKEY opened = nullptr;
        // The fatal assertion leaves SetUp before a null handle is used, and GoogleTest then skips
        // the test body but still runs TearDown.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        set(opened, L"version", REG_SZ, L"120.0.2210.91");
        set(opened, L"empty", REG_SZ, L"");
        set(opened, L"expandable", REG_EXPAND_SZ, L"1.2.3.4");
        const DWORD number = 7;
        // A REG_DWORD is stored as its raw four bytes, so it cannot go through set(), which writes
        // text with a terminator.
        RegSetValueExW(opened, L"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegCloseKey(opened);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key); }

    static void set(HKEY opened, const wchar_t* name, DWORD type, const std::wstring& text) {
        RegSetValueExW(opened, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
};

TEST_F(Registry, ReadsStringValuesOnly) {
    EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, key, L"version"), L"120.0.2210.91");
    // A value that exists but is empty gives an empty string, not nullopt; callers can tell it
    // from a missing one.
    EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, key, L"empty"), L"");
    // Expandable strings come back expanded, like any string value.
    EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, key, L"expandable"), L"1.2.3.4");
    // A value of another type, a missing value and a missing key all give the same nullopt, with
    // no exception.
    EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, key, L"number"), std::nullopt);
    EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, key, L"missing"), std::nullopt);
    EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, std::wstring(key) + L"\\missing", L"version"), std::nullopt);
}

TEST_F(Registry, ReadsALongValueWhole) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &opened), ERROR_SUCCESS);
    // With its terminator this takes 10002 bytes, so a reader with a small fixed buffer would cut
    // it short or fail.
    const std::wstring long_text(5000, L'7');
    set(opened, L"long", REG_SZ, long_text);
    RegCloseKey(opened);
    EXPECT_EQ(read_registry_string(HKEY_CURRENT_USER, key, L"long"), long_text);
}

// ---- Responses ----

TEST(Response, ReasonPhrases) {
    EXPECT_EQ(reason_phrase(200), L"OK");
    EXPECT_EQ(reason_phrase(206), L"Partial Content");
    EXPECT_EQ(reason_phrase(416), L"Range Not Satisfiable");
    EXPECT_EQ(reason_phrase(500), L"Internal Server Error");
    // 204 and 503 have no phrase of their own here: the first falls back to "OK", the second to
    // "Error".
    EXPECT_EQ(reason_phrase(204), L"OK");
    EXPECT_EQ(reason_phrase(503), L"Error");
}

TEST(Response, HeadersInOrderWithTheBodysLength) {
    content::Response response;
    response.status = 206;
    response.headers = {{"Content-Type", "video/mp4"},
                        {"Access-Control-Allow-Origin", "http://kelvara.localhost"},
                        {"Content-Range", "bytes 0-9/100"}};
    response.body = std::string(10, 'x');
    // Lines are joined by CRLF with none after the last. Content-Length is not among the headers
    // given: it is added at the end from the body's 10 bytes.
    EXPECT_EQ(response_headers(response),
              L"Content-Type: video/mp4\r\nAccess-Control-Allow-Origin: http://kelvara.localhost\r\n"
              L"Content-Range: bytes 0-9/100\r\nContent-Length: 10");

    content::Response empty;
    // With no headers there is no leading CRLF, and the length is still stated.
    EXPECT_EQ(response_headers(empty), L"Content-Length: 0");
}

// ---- DPI awareness ----

// Which call answers how; "" means the system does not have that call.
struct DpiCase {
    // Also the test's name through the generator below, so it must be unique and hold only
    // letters, digits and underscores.
    std::string name;
    std::string v2;      // "ok", "invalid" (the system does not know V2) or "denied" (set already)
    std::string v1;      // the same for per-monitor version 1
    std::string shcore;  // "ok", "denied", "fail"
    std::string legacy;  // "ok", "fail"
    DpiAwareness expected;
    // Compared whole, so a call too many, or one made after the answer was settled, fails the case
    // just as a missing one does.
    std::vector<std::string> calls;  // the calls made, in order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of DpiCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.name; }

class Dpi : public ::testing::TestWithParam<DpiCase> {};

// The last error a refused SetProcessDpiAwarenessContext leaves, and what SetProcessDpiAwareness answers.
DWORD error_for(const std::string& answer) {
    if (answer == "denied") return ERROR_ACCESS_DENIED;
    if (answer == "invalid") return ERROR_INVALID_PARAMETER;
    return 0;
}
HRESULT result_for(const std::string& answer) {
    if (answer == "ok") return S_OK;
    return answer == "denied" ? E_ACCESSDENIED : E_FAIL;
}

// The system calls as the case has them, each writing its name into `calls`; `error` is the last error.
DpiCalls fake_calls(const DpiCase& c, std::vector<std::string>& calls, DWORD& error) {
    DpiCalls fake;
    // Both context versions go through one system call, so `v2` alone decides whether it exists;
    // `v1` only matters once that call is there.
    if (!c.v2.empty()) {
        // The lambdas hold references to the case, the list and the error, so all three must
        // outlive the returned object. The test keeps them as locals or parameters for that.
        fake.set_context = [&](DPI_AWARENESS_CONTEXT context) {
            const bool v2 = context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
            calls.emplace_back(v2 ? "v2" : "v1");
            const std::string& answer = v2 ? c.v2 : c.v1;
            // Set on each call, so last_error tells of the latest one only: in "NoV2" it is
            // ERROR_INVALID_PARAMETER after the first call and 0 after the second.
            error = error_for(answer);
            return answer == "ok" ? TRUE : FALSE;
        };
        fake.last_error = [&] { return error; };
    }
    if (!c.shcore.empty()) {
        fake.set_awareness = [&](int awareness) {
            // The argument is part of the entry, so the expected "shcore 2" also pins which
            // awareness was asked for.
            calls.push_back("shcore " + std::to_string(awareness));
            return result_for(c.shcore);
        };
    }
    if (!c.legacy.empty()) {
        fake.set_aware = [&] {
            calls.emplace_back("legacy");
            return c.legacy == "ok" ? TRUE : FALSE;
        };
    }
    return fake;
}

TEST_P(Dpi, TakesTheNewestAwarenessTheSystemGrants) {
    const DpiCase& c = GetParam();
    std::vector<std::string> calls;
    DWORD error = 0;
    // "invalid" or "fail" leads on to the next older call, while "denied" ends the search as
    // already_set, because the awareness was fixed earlier. The fakes fill `calls` during this
    // line, so the list is compared afterwards.
    EXPECT_EQ(make_dpi_aware(fake_calls(c, calls, error)), c.expected);
    EXPECT_EQ(calls, c.calls);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Win32, Dpi,
    ::testing::Values(
        DpiCase{"Windows10Creators", "ok", "", "ok", "ok", DpiAwareness::per_monitor_v2, {"v2"}},
        DpiCase{"NoV2", "invalid", "ok", "ok", "ok", DpiAwareness::per_monitor, {"v2", "v1"}},
        DpiCase{"SetBefore", "denied", "ok", "ok", "ok", DpiAwareness::already_set, {"v2"}},
        DpiCase{"NoContexts", "invalid", "invalid", "ok", "ok", DpiAwareness::per_monitor, {"v2", "v1", "shcore 2"}},
        DpiCase{"Windows81", "", "", "ok", "ok", DpiAwareness::per_monitor, {"shcore 2"}},
        DpiCase{"Windows81SetBefore", "", "", "denied", "ok", DpiAwareness::already_set, {"shcore 2"}},
        DpiCase{"ShcoreFails", "", "", "fail", "ok", DpiAwareness::system, {"shcore 2", "legacy"}},
        DpiCase{"Windows7", "", "", "", "ok", DpiAwareness::system, {"legacy"}},
        DpiCase{"Nothing", "", "", "", "", DpiAwareness::unaware, {}},
        DpiCase{"AllRefuse", "invalid", "invalid", "fail", "fail", DpiAwareness::unaware,
                {"v2", "v1", "shcore 2", "legacy"}}),
    [](const auto& info) { return info.param.name; });
// clang-format on

struct ScaleCase {
    double logical;
    UINT dpi;
    int device;
};

class Scale : public ::testing::TestWithParam<ScaleCase> {};

// 96 DPI is a scale of one, so the result is logical * dpi / 96: 600 at 168 gives 1050. The last
// case is the only uneven one, 801 * 120 / 96 = 1001.25, which becomes 1001.
TEST_P(Scale, LogicalPixelsAtADpi) { EXPECT_EQ(scaled(GetParam().logical, GetParam().dpi), GetParam().device); }

INSTANTIATE_TEST_SUITE_P(Win32, Scale,
                         ::testing::Values(ScaleCase{800, 96, 800}, ScaleCase{600, 96, 600}, ScaleCase{800, 120, 1000},
                                           ScaleCase{600, 144, 900}, ScaleCase{800, 192, 1600},
                                           ScaleCase{600, 168, 1050}, ScaleCase{801, 120, 1001}));

}  // namespace
}  // namespace kelvara::shell::win32
