/*
 * Tests the content server from a requested address to the finished response: a path is cut out of
 * the address, turned into a key, looked up with fallbacks, given a media type and, when a Range
 * value is passed, cut down to the bytes asked for. The request cases run answer() against one
 * shared fixture table, while tests of a missing page, a damaged entry or a range build small
 * tables of their own. Address splitting, the key rule, UTF-8 repair, signatures and extensions
 * are also checked on their own. The last group leaves the fixtures and compares the packed table
 * with the page folder on disk, so it needs that folder at run time.
 */
#include "content/content_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "content/address.h"
#include "content/byte_range.h"
#include "content/media_type.h"
#include "content/text.h"
#include "fixture_table.h"

namespace kelvara::content {
namespace {

using testing::FixtureTable;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Has no final slash, so a case's url can be appended as it stands; an empty url then gives the
// bare origin.
constexpr std::string_view origin = "http://kelvara.localhost";
// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string fffd = "\xEF\xBF\xBD";

// Stand-ins with the signatures of the real files.
const std::string page = "\r\n  <!DOCTYPE html>\r\n<html><body>Kelvara</body></html>\r\n";
// The explicit length of 16 is needed because the literal holds NUL bytes: without it the string
// would end after the 8 signature bytes, before the IHDR chunk header.
const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(200, '\x07');
// The first four bytes are the big-endian box size, 0x20 = 32, which is exactly the length of the
// literal; the 1000 bytes after it lie outside the box, giving 1032 in all. The literal is split
// after \x20 because the f of ftyp is a hex digit and would be read as part of the escape.
const std::string mp4 = std::string("\0\0\0\x20"
                                    "ftypisom\0\0\x02\0"
                                    "isomiso2avc1mp41",
                                    32) +
                        std::string(1000, 'm');

// Makes bytes that reveal a wrong offset. i * 7 alone repeats every 256 bytes, so i / 256 shifts
// each block by one: byte 0 is 0, but byte 256 is 1792 + 1, which is 1 after the cast. The pattern
// as a whole repeats only after 65536 bytes.
std::string numbered(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 256);
    return s;
}

// The page's own files plus a few that exercise the fallbacks and the types.
const FixtureTable& site() {
    // Built on the first call and kept until the program ends, so the tests share one table and
    // the returned reference stays valid.
    static const FixtureTable table = [] {
        FixtureTable t;
        // The strings for /broken.html and /raw.bin are joined from two literals because b is a
        // hex digit and would otherwise be swallowed by the \xFF escape.
        t.add("/index.html", page)
            .add("/exist.mp4", mp4)
            .add("/fulcrum.png", png)
            .add("/guide.html", "<p>guide</p>")
            .add("/docs/index.html", "<title>docs</title>")
            .add("/a b.png", png)
            .add("/\xC3\xA9t\xC3\xA9.png", png)  // "été.png"
            .add("/" + fffd + ".png", png)
            .add("/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
            .add("/notes.txt", "plain words")
            .add("/marked.txt", "\t<P>looks like a page")
            .add("/data.json", "{\"a\": 1}")
            .add("/broken.html", std::string("<p>a\xFF") + "b\xC0\xAF</p>")
            .add("/raw.bin", std::string("a\xFF") + "b")
            .add("/clip", mp4);  // no extension: the signature decides
        return t;
    }();
    return table;
}

// Gives the decoded bytes of a fixture file, to compare with a response body. The key must be one
// that site() adds, since the result of find is used without a check.
std::string file_of(std::string_view key) {
    // Decoded once for all cases. The transparent std::less<> lets find take a string_view without
    // building a std::string first.
    static const std::map<std::string, std::string, std::less<>> files = [] {
        std::map<std::string, std::string, std::less<>> m;
        for (const Entry& e : site().table()) m.emplace(std::string(e.key), *lookup(site().table(), e.key));
        return m;
    }();
    return files.find(key)->second;
}

// One address and the answer expected for it. The name becomes part of the test's name, so it may
// hold only letters, digits and underscores and must be unique in the suite.
struct RequestCase {
    std::string name;
    std::string url;  // after the origin
    int status;
    std::string type;
    // Differs from the requested path wherever a fallback is served: /guide is answered with
    // /guide.html, and /styles with /index.html.
    std::string key;  // which file the body is
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// the struct would be printed as raw bytes. The other PrintTo overloads below work the same way.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.url; }

class Requests : public ::testing::TestWithParam<RequestCase> {};

// Expects an unknown path to be answered with the page and status 200, not with an error, so the
// body is what tells a hit from a fallback.
TEST_P(Requests, AnswersTheExpectedFileWithItsType) {
    const RequestCase& c = GetParam();
    // No Range value is passed, so the whole file is expected.
    const Response r = answer(site().table(), origin, std::string(origin) + c.url);
    EXPECT_EQ(r.status, c.status);
    // Compares the complete list, so an extra header or a changed order fails too.
    EXPECT_EQ(r.headers, (Headers{{"Content-Type", c.type}, {"Access-Control-Allow-Origin", std::string(origin)}}));
    // Comparing inside EXPECT_TRUE keeps binary bodies out of the failure message; the key is
    // printed instead.
    EXPECT_TRUE(r.body == file_of(c.key)) << "expected the body of " << c.key;
}

// One slash and 65536 letters, a path far longer than any key in the table.
const std::string long_path = "/" + std::string(std::size_t{64} * 1024, 'a');

// The cases fix the order of the steps. Query and fragment go first, so /?/exist.mp4 is the root.
// Escapes are decoded before the path is split, so %2F and %5C separate. Bad UTF-8 is replaced
// rather than read as a slash or dots: %C0%AF becomes two U+FFFD, while %ED%A0%80 becomes three
// and so misses the file named with a single one. The type follows the requested path:
// /missing.svg gets the page's bytes but image/svg+xml, though for /marked.txt the HTML signature
// wins over the extension.
INSTANTIATE_TEST_SUITE_P(
    ContentServer, Requests,
    ::testing::Values(
        RequestCase{"root_without_slash", "", 200, "text/html", "/index.html"},
        RequestCase{"root", "/", 200, "text/html", "/index.html"},
        RequestCase{"page_by_name", "/index.html", 200, "text/html", "/index.html"},
        RequestCase{"clip_with_query_and_fragment", "/exist.mp4?t=5#x", 200, "video/mp4", "/exist.mp4"},
        RequestCase{"fragment_before_question_mark", "/exist.mp4#x?y", 200, "video/mp4", "/exist.mp4"},
        RequestCase{"query_naming_another_path", "/?/exist.mp4", 200, "text/html", "/index.html"},
        RequestCase{"query_with_dot_segments", "/exist.mp4?x=/../index.html", 200, "video/mp4", "/exist.mp4"},
        RequestCase{"one_final_slash_removed", "/exist.mp4/", 200, "video/mp4", "/exist.mp4"},
        RequestCase{"picture", "/fulcrum.png", 200, "image/png", "/fulcrum.png"},
        RequestCase{"encoded_space_absent", "/my%20file.png", 200, "text/html", "/index.html"},
        RequestCase{"encoded_space_present", "/a%20b.png", 200, "image/png", "/a b.png"},
        RequestCase{"keys_are_case_sensitive", "/EXIST.MP4", 200, "text/html", "/index.html"},
        RequestCase{"no_page_of_that_name", "/styles", 200, "text/html", "/index.html"},
        RequestCase{"page_of_that_name", "/guide", 200, "text/html", "/guide.html"},
        RequestCase{"folder_page", "/docs", 200, "text/html", "/docs/index.html"},
        RequestCase{"folder_page_with_slash", "/docs/", 200, "text/html", "/docs/index.html"},
        RequestCase{"favicon_gets_the_page", "/favicon.ico", 200, "text/html", "/index.html"},
        RequestCase{"missing_svg_typed_by_extension", "/missing.svg", 200, "image/svg+xml", "/index.html"},
        RequestCase{"svg_by_extension", "/logo.svg", 200, "image/svg+xml", "/logo.svg"},
        RequestCase{"text_by_extension", "/notes.txt", 200, "text/plain", "/notes.txt"},
        RequestCase{"text_recognised_as_html", "/marked.txt", 200, "text/html", "/marked.txt"},
        RequestCase{"json_by_extension", "/data.json", 200, "application/json", "/data.json"},
        RequestCase{"signature_without_extension", "/clip", 200, "video/mp4", "/clip"},
        RequestCase{"type_from_requested_path_not_served_key", "/guide.svg", 200, "image/svg+xml", "/index.html"},
        RequestCase{"dot_component_dropped", "/./exist.mp4", 200, "video/mp4", "/exist.mp4"},
        RequestCase{"dot_dot_kept_and_matches_nothing", "/docs/../exist.mp4", 200, "text/html", "/index.html"},
        RequestCase{"encoded_dot_dot_kept", "/%2E%2E/exist.mp4", 200, "text/html", "/index.html"},
        RequestCase{"dot_dot_above_root", "/../../index.html", 200, "text/html", "/index.html"},
        RequestCase{"empty_components_dropped", "//docs//index.html", 200, "text/html", "/docs/index.html"},
        RequestCase{"backslash_separates", "/docs\\index.html", 200, "text/html", "/docs/index.html"},
        RequestCase{"encoded_backslash_separates", "/docs%5Cindex.html", 200, "text/html", "/docs/index.html"},
        RequestCase{"leading_backslash", "/\\exist.mp4", 200, "video/mp4", "/exist.mp4"},
        RequestCase{"encoded_slash_separates", "/docs%2Findex.html", 200, "text/html", "/docs/index.html"},
        RequestCase{"encoded_final_slash", "/exist.mp4%2F", 200, "video/mp4", "/exist.mp4"},
        RequestCase{"encoded_nul_matches_nothing", "/exist.mp4%00", 200, "text/html", "/index.html"},
        RequestCase{"encoded_nul_before_extension", "/exist%00.mp4", 200, "text/html", "/index.html"},
        RequestCase{"malformed_escape_kept", "/%zzexist.mp4", 200, "text/html", "/index.html"},
        RequestCase{"truncated_escape_kept", "/exist.mp4%2", 200, "text/html", "/index.html"},
        RequestCase{"escaped_letter", "/%65xist.mp4", 200, "video/mp4", "/exist.mp4"},
        RequestCase{"utf8_name", "/%C3%A9t%C3%A9.png", 200, "image/png", "/\xC3\xA9t\xC3\xA9.png"},
        RequestCase{"invalid_byte_becomes_fffd", "/%FF.png", 200, "image/png", "/" + fffd + ".png"},
        RequestCase{"lone_continuation_becomes_fffd", "/%80.png", 200, "image/png", "/" + fffd + ".png"},
        RequestCase{"truncated_sequence_becomes_one_fffd", "/%E2%82.png", 200, "image/png", "/" + fffd + ".png"},
        RequestCase{"overlong_slash_does_not_separate", "/docs%C0%AFindex.html", 200, "text/html", "/index.html"},
        RequestCase{"overlong_dots_are_no_dot_segment", "/%C0%AE%C0%AE/exist.mp4", 200, "text/html", "/index.html"},
        RequestCase{"surrogate_matches_nothing", "/%ED%A0%80.png", 200, "text/html", "/index.html"},
        RequestCase{"raw_invalid_bytes", "/\xFF\xFE", 200, "text/html", "/index.html"},
        RequestCase{"path_of_64_KiB", long_path, 200, "text/html", "/index.html"},
        RequestCase{"path_of_64_KiB_of_slashes", "/" + std::string(std::size_t{64} * 1024, '/'), 200, "text/html",
                    "/index.html"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

// The lone \xFF gives one replacement and the overlong pair \xC0\xAF gives two, one for each byte.
// A page's body can therefore differ from the stored file, which matters wherever a test compares
// the two.
TEST(ContentServer, SendsPageTextAsUtf8WithInvalidSequencesReplaced) {
    const Response r = answer(site().table(), origin, std::string(origin) + "/broken.html");
    EXPECT_EQ(r.body, "<p>a" + fffd + "b" + fffd + fffd + "</p>");
}

// The same invalid byte as in /broken.html must survive here: replacement in a binary file would
// change its content and its length.
TEST(ContentServer, SendsOtherFilesUnchanged) {
    EXPECT_EQ(answer(site().table(), origin, std::string(origin) + "/raw.bin").body, std::string("a\xFF") + "b");
}

// The allowed origin comes from the argument, not from a constant inside the server.
TEST(ContentServer, AllowsTheOriginItIsGiven) {
    const Response r = answer(site().table(), "http://other.localhost", "http://other.localhost/exist.mp4");
    EXPECT_EQ(r.body, mp4);
    // Relies on the order of the headers: Content-Type is at 0, the allowed origin at 1.
    EXPECT_EQ(r.headers.at(1),
              (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "http://other.localhost"}));
}

// answer() does not insist that the address starts with the origin it is given: the port is passed
// over and the path after it is still served.
TEST(ContentServer, ReadsThePathOfAnAddressWithAnotherAuthority) {
    EXPECT_EQ(answer(site().table(), origin, "http://kelvara.localhost:80/exist.mp4").body, mp4);
}

// ---- The origin's addresses, as the content server and both shells split them ----

struct OriginCase {
    // An address counts as under the origin only if the origin is followed by nothing, a slash, a
    // question mark or a hash. That is why .example, :8080 and a trailing x are turned down
    // although the text begins with the origin. The comparison is case-sensitive and includes the
    // scheme.
    std::string address;
    // An empty view and no value are different answers: the bare origin gives "", which is inside
    // it, while the empty address gives nullopt.
    std::optional<std::string_view> after;  // what follows the origin; nothing when the address is not under it
};
void PrintTo(const OriginCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }

class Origin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(Origin, TellsAddressesOfTheOriginAndWhatFollowsIt) {
    EXPECT_EQ(after_origin(origin, GetParam().address), GetParam().after);
    // Holds the two functions to one rule, so a change to either alone fails here. The test is
    // has_value(), not emptiness, because the bare origin leaves an empty remainder.
    EXPECT_EQ(is_in_origin(origin, GetParam().address), GetParam().after.has_value());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Addresses, Origin,
                         ::testing::Values(OriginCase{"http://kelvara.localhost", ""},
                                           OriginCase{"http://kelvara.localhost/", "/"},
                                           OriginCase{"http://kelvara.localhost/exist.mp4?t=1", "/exist.mp4?t=1"},
                                           OriginCase{"http://kelvara.localhost?x", "?x"},
                                           OriginCase{"http://kelvara.localhost#top", "#top"},
                                           OriginCase{"http://kelvara.localhost.example/", std::nullopt},
                                           OriginCase{"http://kelvara.localhost:8080/", std::nullopt},
                                           OriginCase{"http://kelvara.localhostx/", std::nullopt},
                                           OriginCase{"https://kelvara.localhost/", std::nullopt},
                                           OriginCase{"HTTP://KELVARA.LOCALHOST/", std::nullopt},
                                           OriginCase{"file:///C:/Users/me/drop.png", std::nullopt},
                                           OriginCase{"about:blank", std::nullopt},
                                           OriginCase{"", std::nullopt}));
// clang-format on

struct AbsoluteCase {
    std::string address;
    std::optional<std::pair<std::string_view, std::string_view>> scheme_and_rest;  // nothing: no "://"
};
void PrintTo(const AbsoluteCase& c, std::ostream* os) { *os << '"' << c.address << '"'; }

class Absolute : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(Absolute, SplitsAfterTheAuthority) {
    const std::optional<AbsoluteAddress> split = split_absolute(GetParam().address);
    // Must be an ASSERT: if a split came back where none is expected, the test has to stop before
    // the expected value is dereferenced below.
    ASSERT_EQ(split.has_value(), GetParam().scheme_and_rest.has_value());
    if (split) {
        EXPECT_EQ(std::pair(split->scheme, split->rest), *GetParam().scheme_and_rest);
    }
}

using Parts = std::pair<std::string_view, std::string_view>;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Addresses, Absolute,
                         ::testing::Values(AbsoluteCase{"http://kelvara.localhost/a/../x.png?t=5", Parts{"http", "/a/../x.png?t=5"}},
                                           AbsoluteCase{"HTTP://kelvara.localhost:80//a%2e%2e/", Parts{"HTTP", "//a%2e%2e/"}},
                                           AbsoluteCase{"http://kelvara.localhost", Parts{"http", ""}},
                                           AbsoluteCase{"http://kelvara.localhost?q=/a", Parts{"http", "?q=/a"}},
                                           AbsoluteCase{"http://kelvara.localhost#f/g", Parts{"http", "#f/g"}},
                                           AbsoluteCase{"file:///C:/drop.png", Parts{"file", "/C:/drop.png"}},
                                           AbsoluteCase{"kelvara.localhost:443", std::nullopt},
                                           AbsoluteCase{"/exist.mp4", std::nullopt},
                                           AbsoluteCase{"about:blank", std::nullopt}));
// clang-format on

// ---- Tables without a servable page ----

struct MissingCase {
    std::string url;
    // The full text of the 500 answer. It names the path after decoding and UTF-8 repair but
    // before the key rule, so /a//b/ loses one slash at each end and keeps the double one inside:
    // a//b. An empty path is reported as index.html.
    std::string body;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.url; }

class WithoutPage : public ::testing::TestWithParam<MissingCase> {};

// With no /index.html in the table the last fallback fails too, which is the one way to the 500
// answer.
TEST_P(WithoutPage, AnswersAssetNotFound) {
    FixtureTable t;
    t.add("/exist.mp4", mp4);
    const Response r = answer(t.table(), origin, std::string(origin) + GetParam().url);
    EXPECT_EQ(r.status, 500);
    // The allowed origin is sent with the error as well, so a page of that origin can read the
    // message.
    EXPECT_EQ(r.headers,
              (Headers{{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}}));
    EXPECT_EQ(r.body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(ContentServer, WithoutPage,
                         ::testing::Values(MissingCase{"/", "asset not found: index.html"},
                                           MissingCase{"", "asset not found: index.html"},
                                           MissingCase{"/my%20file.png", "asset not found: my file.png"},
                                           MissingCase{"/a//b/", "asset not found: a//b"},
                                           MissingCase{"/%FF", "asset not found: " + fffd}));

// The page is needed only as a fallback; a path that matches a key directly never reaches it.
TEST(ContentServer, ServesOtherFilesWithoutPage) {
    FixtureTable t;
    t.add("/exist.mp4", mp4);
    EXPECT_EQ(answer(t.table(), origin, std::string(origin) + "/exist.mp4").status, 200);
}

// The range would fit the message and cut it to "asse"; the error must arrive whole, with its own
// status and not 206.
TEST(ContentServer, IgnoresRangeOnAssetNotFound) {
    const Response r = answer(FixtureTable().table(), origin, std::string(origin) + "/", "bytes=0-3");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "asset not found: index.html");
}

// A damaged entry counts as missing: the next fallback is served, and without one the 500 answer.
struct DamageCase {
    // Stored bytes and a recorded size that do not yield a valid file. They go into the table
    // through add_stored, which takes the stored form itself.
    std::string name;
    std::string stored;
    // The decoded size recorded for the entry; Entry::unknown_size stands for none recorded.
    std::size_t size;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedEntry : public ::testing::TestWithParam<DamageCase> {};

// Runs each kind of damage twice: on a file with the page to fall back on, and on the page itself
// with nothing behind it.
TEST_P(DamagedEntry, CountsAsMissing) {
    FixtureTable t;
    t.add("/index.html", page).add_stored("/exist.mp4", GetParam().stored, GetParam().size);
    // Damage shows as nullopt from lookup, the same answer as for an absent key, so the fallbacks
    // need no case of their own for it.
    EXPECT_EQ(lookup(t.table(), "/exist.mp4"), std::nullopt);
    const Response r = answer(t.table(), origin, std::string(origin) + "/exist.mp4");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, page);

    // Here the damaged entry is the page, so the request ends in 500 and no partly decoded content
    // is sent.
    FixtureTable without_page;
    without_page.add_stored("/index.html", GetParam().stored, GetParam().size);
    EXPECT_EQ(answer(without_page.table(), origin, std::string(origin) + "/").status, 500);
}

// The intact stream the damaged ones are made from. It must stay below mp4, because objects at
// namespace scope are initialised in the order they are defined in the file. As mp4 has 1032
// bytes, the last two cases record 1031 and 1033: a size off by one in either direction is enough
// to reject the entry.
const std::string good = testing::brotli(mp4);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ContentServer, DamagedEntry,
    ::testing::Values(DamageCase{"garbage", "this is not brotli at all", Entry::unknown_size},
                      DamageCase{"empty", "", Entry::unknown_size},
                      DamageCase{"truncated", good.substr(0, good.size() / 2), Entry::unknown_size},
                      DamageCase{"trailing_bytes", good + "xx", Entry::unknown_size},
                      DamageCase{"flipped_byte", [] { std::string s = good; s[s.size() / 2] ^= 0x5A; return s; }(),
                                 mp4.size()},
                      DamageCase{"longer_than_recorded", good, mp4.size() - 1},
                      DamageCase{"shorter_than_recorded", good, mp4.size() + 1}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });
// clang-format on

TEST(ContentTable, DecodesWithoutARecordedSize) {
    // Without a recorded size the decoder cannot know how much room it needs, so a file of 300000
    // bytes checks that the output is still complete.
    FixtureTable t;
    const std::string big = numbered(300000);
    t.add_stored("/big.bin", testing::brotli(big));
    EXPECT_EQ(lookup(t.table(), "/big.bin"), big);
}

// ---- Byte ranges ----

// One row of the range cases every server of ours answers alike (tests/data/range-cases.json, made into
// range_cases.inc at configure time by cmake/DataTables.cmake): a Range header and the answer to it for a file of
// range_file_size bytes. The rows with an "ifRange" field are left out there: they are the web edition's worker's,
// which keeps validators; this server has none, and the views send it no If-Range.
struct RangeCase {
    std::string_view name;
    std::string_view header;
    int status;
    // Must describe a slice inside the file: substr throws if first lies beyond the end, and a 206
    // row needs a length of at least 1 because its last byte is first + length - 1.
    std::size_t first, length;  // the bytes sent
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << '"' << c.header << '"'; }

#include "range_cases.inc"

class Ranges : public ::testing::TestWithParam<RangeCase> {};

// Builds the expected headers from the status of the row, in the order the server sends them:
// type, allowed origin, then Content-Range.
TEST_P(Ranges, AnswerTheRangeOfTheFile) {
    const RangeCase& c = GetParam();
    const std::string clip = numbered(range_file_size);
    const std::string size = std::to_string(range_file_size);
    FixtureTable t;
    t.add("/index.html", page).add("/game-play.mp4", clip);
    const Response r = answer(t.table(), origin, std::string(origin) + "/game-play.mp4", c.header);
    EXPECT_EQ(r.status, c.status);
    Headers expected;
    // A 416 answer carries no file content and so no type.
    if (c.status != 416) expected.emplace_back("Content-Type", "video/mp4");  // by extension: no signature
    expected.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    // Content-Range names the last byte inclusively, hence the - 1: first 0 and length 4 give
    // "bytes 0-3/" and then the size of the whole file, not of the part.
    if (c.status == 206)
        expected.emplace_back("Content-Range", "bytes " + std::to_string(c.first) + "-" +
                                                   std::to_string(c.first + c.length - 1) + "/" + size);
    // For an unsatisfiable range the header has a star in place of the positions and tells the
    // client only the size.
    if (c.status == 416) expected.emplace_back("Content-Range", "bytes */" + size);
    EXPECT_EQ(r.headers, expected);
    EXPECT_TRUE(r.body == clip.substr(c.first, c.length));
}

// The name is converted because the generator has to return a std::string, while the row holds a
// view.
INSTANTIATE_TEST_SUITE_P(ContentServer, Ranges, ::testing::ValuesIn(range_cases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// An empty file has no byte 0, so even an open range starting there cannot be met. The file must
// still count as present: if lookup treated it as missing, the page would be served instead and
// the range would succeed.
TEST(ContentServer, RangeOfAnEmptyFileIsUnsatisfiable) {
    FixtureTable t;
    t.add("/index.html", page).add("/empty.bin", "");
    const Response r = answer(t.table(), origin, std::string(origin) + "/empty.bin", "bytes=0-");
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>{"Content-Range", "bytes */0"}));
}

// ---- Media types ----

struct SniffCase {
    std::string name;
    std::string content;
    // No value means that the content has no known signature, which leaves the type to the
    // extension. SVG and XML are expected to end up there.
    std::optional<std::string_view> type;
};
void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }

// Builds the start of an MP4 file: box size in four big-endian bytes, "ftyp", the major brand,
// four zero bytes, then compatible brands of four characters each. The 64 zero bytes at the end
// lie outside the box, so the file goes on after it.
std::string ftyp(const std::string& major, const std::string& compatible, std::uint32_t box = 0) {
    // 0 asks for the true size: 16 bytes of fixed fields plus the brands, so "isomavc1" gives 24.
    // Other values make a false box. With 20, only the brand at offsets 16 to 19 is inside, and an
    // isom written at offset 20 must not count; 8 ends before the major brand; 0x7FFFFFF0 runs
    // past the end of the file.
    if (box == 0) box = static_cast<std::uint32_t>(16 + compatible.size());
    std::string s = {char(box >> 24), char(box >> 16), char(box >> 8), char(box)};
    return s + "ftyp" + major + std::string("\0\0\0\0", 4) + compatible + std::string(64, '\0');
}

class Sniffing : public ::testing::TestWithParam<SniffCase> {};

// A tag counts only when its name is complete and something ends it: <p> matches, while <pre> and
// a final <p do not. Leading white space is skipped and letter case ignored, but other text before
// the tag rules it out.
TEST_P(Sniffing, RecognisesSignatures) { EXPECT_EQ(sniff(GetParam().content), GetParam().type); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ContentServer, Sniffing,
    ::testing::Values(
        SniffCase{"png", png, "image/png"},
        SniffCase{"png_signature_cut_short", png.substr(0, 7), std::nullopt},
        SniffCase{"mp4_major_isom", ftyp("isom", "isomavc1"), "video/mp4"},
        SniffCase{"mp4_major_mp42", ftyp("mp42", ""), "video/mp4"},
        SniffCase{"mp4_compatible_brand_only", ftyp("XXXX", "abcdmp41"), "video/mp4"},
        SniffCase{"quicktime", ftyp("qt  ", "qt  "), std::nullopt},
        SniffCase{"brand_past_the_box", ftyp("XXXX", "abcd", 20) .replace(20, 4, "isom"), std::nullopt},
        SniffCase{"box_too_small", ftyp("isom", "", 8), std::nullopt},
        SniffCase{"box_larger_than_file", ftyp("isom", "", 0x7FFFFFF0), std::nullopt},
        SniffCase{"doctype", "<!DOCTYPE html>\n<html>", "text/html"},
        SniffCase{"doctype_lower_case_after_space", " \t\r\n\f<!doctype HTML>", "text/html"},
        SniffCase{"comment", "\n<!-- page -->", "text/html"},
        SniffCase{"html_tag", "<HTML lang=\"en\">", "text/html"},
        SniffCase{"head", "<head>", "text/html"},
        SniffCase{"body", "<Body>", "text/html"},
        SniffCase{"script", "<script>1</script>", "text/html"},
        SniffCase{"style", "<style>", "text/html"},
        SniffCase{"title", "<title>x", "text/html"},
        SniffCase{"div", "<div class=a>", "text/html"},
        SniffCase{"p", "<p>", "text/html"},
        SniffCase{"longer_tag_starting_like_p", "<pre>", std::nullopt},
        SniffCase{"tag_at_the_very_end", "<p", std::nullopt},
        SniffCase{"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt},
        SniffCase{"xml", "<?xml version=\"1.0\"?>", std::nullopt},
        SniffCase{"text", "hello <p>", std::nullopt},
        SniffCase{"empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<SniffCase>& info) { return info.param.name; });
// clang-format on

TEST(ContentServer, ExtensionTable) {
    // clang-format off
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"a.bin", "application/octet-stream"}, {"a.css", "text/css"},       {"a.less", "text/css"},
        {"a.sass", "text/css"},                {"a.styl", "text/css"},      {"a.csv", "text/csv"},
        {"a.html", "text/html"},               {"a.ico", "image/vnd.microsoft.icon"},
        {"a.js", "text/javascript"},           {"a.mjs", "text/javascript"}, {"a.json", "application/json"},
        {"a.jsonld", "application/ld+json"},   {"a.mp4", "video/mp4"},      {"a.rtf", "application/rtf"},
        {"a.svg", "image/svg+xml"},            {"a.txt", "text/plain"},     {"a.png", "text/html"},
        {"a.tar.gz", "text/html"},             {"noextension", "text/html"}, {"dir.js/file", "text/html"},
        {"a.", "text/html"},
    };
    // clang-format on
    for (const auto& [path, type] : cases) EXPECT_EQ(type_for_extension(path), type) << path;
}

// ---- Key rule and text helpers ----

TEST(ContentServer, KeyRule) {
    // clang-format off
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"exist.mp4", "/exist.mp4"},      {"/exist.mp4", "/exist.mp4"},     {"a//b.png", "/a/b.png"},
        {"a\\b.png", "/a/b.png"},         {"a/../index.html", "/a/../index.html"},
        {"./a/./b/", "/a/b"},             {"", "/"},                        {"/", "/"},
        {"\\\\", "/"},                    {"..", "/.."},                    {"...", "/..."},
    };
    // clang-format on
    for (const auto& [path, key] : cases) EXPECT_EQ(key_for(path), key) << path;
}

// A sequence that starts correctly and breaks off becomes one U+FFFD, as \xE2\x82 does. Bytes that
// cannot belong together are replaced one by one: after \xE0 the next byte must be at least \xA0,
// so in \xE0\x80\xAF all three are wrong and give three. NUL is valid and passes through.
TEST(ContentServer, Utf8Replacement) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\x80" "b", "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd},                       // overlong "/"
        {"\xE0\x80\xAF", fffd + fffd + fffd},            // overlong, three bytes
        {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xE2\x82", fffd},                              // truncated at the end
        {"\xE2\x82" "a", fffd + "a"},                    // truncated before ASCII
        {"\xF0\x9F\x98", fffd},
        {"\xFF\xFE", fffd + fffd},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // clang-format on
    for (const auto& [in, out] : cases) {
        // PrintToString escapes the bytes, so a failure on invalid input can still be read.
        EXPECT_EQ(utf8_lossy(in), out) << ::testing::PrintToString(in);
        // Ties the two functions together: text is valid exactly when the repair leaves it
        // unchanged.
        EXPECT_EQ(is_valid_utf8(in), in == out) << ::testing::PrintToString(in);
    }
}

// ---- The packed table itself ----

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps Windows from translating line ends, which would break the byte-for-byte
    // comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty file, or one that cannot be opened, inserts nothing and sets the stream's fail bit;
    // the result is then an empty string, with no error raised.
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Checks both directions: each file in the folder must be in the table, and the count at the end
// shows that the table holds nothing beyond them.
TEST(PackedTable, HoldsEveryFileOfThePageFolderByteForByte) {
    const std::filesystem::path page_dir = KELVARA_PAGE_DIR;
    std::size_t files = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(page_dir)) {
        // Directories are visited too but have no entry of their own.
        if (!item.is_regular_file()) continue;
        ++files;
        // generic_string uses forward slashes on all platforms, so docs/a.png inside the folder
        // becomes the key /docs/a.png on Windows as well.
        const std::string key = "/" + item.path().lexically_relative(page_dir).generic_string();
        const std::optional<std::string> packed = lookup(packed_table(), key);
        // Stops the test before the dereference in the next check.
        ASSERT_TRUE(packed.has_value()) << key;
        EXPECT_TRUE(*packed == read_file(item.path())) << key << " differs from the page folder";
    }
    EXPECT_EQ(packed_table().size(), files);
    // Without this an empty folder and an empty table would agree and the test would pass having
    // compared nothing.
    EXPECT_GT(files, 0U);
}

// Holds only while index.html is valid UTF-8, since pages are sent with invalid sequences
// replaced.
TEST(PackedTable, AnswersThePageAsHtml) {
    const Response r = answer(packed_table(), origin, std::string(origin) + "/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.at(0).second, "text/html");
    EXPECT_EQ(r.body, read_file(std::filesystem::path(KELVARA_PAGE_DIR) / "index.html"));
}

// The page's own files get the types of the catalogue from their content. Every file of the
// catalogue is in the page folder, so a missing one is a fault of the folder, reported by name.
TEST(PackedTable, AnswersThePageFilesWithTheirTypes) {
    const std::vector<std::pair<std::string_view, std::string_view>> catalogue = {
        {"/index.html", "text/html"},           {"/mac-settings.png", "image/png"},
        {"/windows-settings.png", "image/png"}, {"/intel-mac-settings.png", "image/png"},
        {"/fulcrum.png", "image/png"},          {"/exist.mp4", "video/mp4"},
        {"/auto-exist.mp4", "video/mp4"},       {"/game-play.mp4", "video/mp4"},
        {"/desktop-smooth.mp4", "video/mp4"},
    };
    for (const auto& [key, type] : catalogue) {
        // The leading slash has to go: appending "/index.html" to a path would make it absolute
        // and discard the folder.
        const bool present = std::filesystem::exists(std::filesystem::path(KELVARA_PAGE_DIR) / key.substr(1));
        EXPECT_TRUE(present) << key << " is missing from the page folder";
        // A missing file would be answered with the page, so the checks below would add misleading
        // failures to the one already reported.
        if (!present) continue;
        const Response r = answer(packed_table(), origin, std::string(origin) + std::string(key));
        EXPECT_EQ(r.status, 200) << key;
        // .png is not in the extension table and would fall to text/html, so image/png here proves
        // that the signature was recognised.
        EXPECT_EQ(r.headers.at(0).second, type) << key;
        // Compares a string with an optional: if the key is not in the table the result is simply
        // false, with no dereference.
        EXPECT_TRUE(r.body == lookup(packed_table(), key)) << key;
    }
}

}  // namespace
}  // namespace kelvara::content
