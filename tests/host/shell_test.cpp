// What both shells share, free of any platform: the session that carries a failure out of the event loop.
#include "shell/session.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kelvara::shell {
namespace {

// Which error run() throws for a failure raised before or after the page was shown.
enum class Kind { setup, run, other };

// Turns the type that rethrow_failure throws into a Kind the table can compare. The catch-all
// stands last, as C++ requires, and takes whatever is neither a SetupError nor a RunError.
Kind kind_thrown(const Session& session) {
    try {
        session.rethrow_failure();
    } catch (const SetupError&) {
        return Kind::setup;
    } catch (const RunError&) {
        return Kind::run;
    } catch (...) {
        return Kind::other;
    }
    // Reached when nothing was thrown. FAIL() cannot be used in a function that returns a value,
    // so the failure is added and a Kind is returned all the same.
    ADD_FAILURE() << "nothing was thrown";
    return Kind::other;
}

struct FailureCase {
    const char* name;
    bool page_shown;
    std::exception_ptr failure;
    Kind thrown;
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndTheLoopAndComeOutAsTheRightError) {
    int loops_ended = 0;
    Session session([&] { ++loops_ended; });
    // Has to come before fail(): the second row expects a SetupError raised after this call to
    // come out as a RunError.
    if (GetParam().page_shown) session.page_is_shown();
    EXPECT_FALSE(session.failed());
    session.fail(GetParam().failure);
    EXPECT_EQ(loops_ended, 1);
    EXPECT_EQ(kind_thrown(session), GetParam().thrown);
}

// The last argument names each test after its row, so the names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shell, Failures,
    ::testing::Values(
        FailureCase{"SetupBeforeThePage", false, std::make_exception_ptr(SetupError("x")), Kind::setup},
        FailureCase{"SetupOnceThePageIsUpIsARunError", true, std::make_exception_ptr(SetupError("x")), Kind::run},
        FailureCase{"RunBeforeThePage", false, std::make_exception_ptr(RunError("x")), Kind::run},
        FailureCase{"RunAfterThePage", true, std::make_exception_ptr(RunError("x")), Kind::run},
        FailureCase{"AnythingElseStaysAsItIs", true, std::make_exception_ptr(std::bad_alloc()), Kind::other}),
    [](const auto& info) { return info.param.name; });

TEST(Session, KeepsTheFirstFailureAndItsText) {
    int loops_ended = 0;
    Session session([&] { ++loops_ended; });
    session.page_is_shown();
    session.fail<SetupError>("the web view's render process exited");
    session.fail<RunError>("a later failure");
    // Each failure ends the loop again, yet the second one replaces neither the stored error nor
    // its text.
    EXPECT_EQ(loops_ended, 2);
    try {
        session.rethrow_failure();
        FAIL() << "nothing was thrown";
    } catch (const RunError& error) {
        EXPECT_STREQ(error.what(), "the web view's render process exited");
    }
}

TEST(Session, NoFailureThrowsNothing) {
    Session session([] {});
    EXPECT_FALSE(session.failed());
    EXPECT_NO_THROW(session.rethrow_failure());
}

}  // namespace
}  // namespace kelvara::shell
