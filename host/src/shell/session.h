// What a shell's callbacks share with its run(): whether the page is up, and the first failure. No
// exception may cross a C or COM frame back into the platform, so a failure is kept here, the event loop
// is ended, and run() throws it after the loop.
#pragma once

#include "shell/shell.h"

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace kelvara::shell {

class Session {
public:
    // `end_loop` makes the platform's event loop return (it may be called more than once).
    explicit Session(std::function<void()> end_loop) : end_loop_(std::move(end_loop)) {}

    // The first navigation finished: failures from now on are run errors.
    void page_is_shown() noexcept { page_shown_ = true; }
    // Read from any thread (a library's fatal error may be logged on one of its own).
    bool page_shown() const noexcept { return page_shown_; }

    // Keeps the first failure and ends the loop. Once the page is up, a SetupError becomes a RunError with
    // the same text: a call failing in the middle of a game is not a failure to set the program up.
    void fail(const std::exception_ptr& failure) noexcept {
        if (!error_) {
            error_ = failure;
            if (page_shown_) {
                try {
                    std::rethrow_exception(failure);
                } catch (const SetupError& setup) {
                    error_ = as_exception<RunError>(setup.what());
                } catch (...) {
                    // Any other failure stays the error as it came.
                }
            }
        }
        end_loop_();
    }
    template <typename Error>
    void fail(const std::string& what) noexcept {
        fail(as_exception<Error>(what));
    }

    bool failed() const noexcept { return error_ != nullptr; }
    // After the loop: throws the failure that ended it, if one did.
    void rethrow_failure() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    template <typename Error>
    static std::exception_ptr as_exception(const std::string& what) noexcept {
        try {
            return std::make_exception_ptr(Error(what));
        } catch (...) {
            return std::current_exception();  // out of memory while building the message
        }
    }

    std::function<void()> end_loop_;
    std::atomic<bool> page_shown_{false};
    std::exception_ptr error_;
};

}  // namespace kelvara::shell
