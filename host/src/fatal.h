// The one line a fatal error leaves on the standard error stream, and the status the program ends with.
#pragma once

#include <cstdio>
#include <string_view>

namespace kelvara {

constexpr int fatal_status = 101;

enum class Failure {
    setup,  // the window, the web view or the origin server could not be created, or the page not shown
    run,    // something failed after the page was up
};

inline void write_fatal(Failure failure, std::string_view what) {
    const char* prefix =
        failure == Failure::setup ? "Failed to setup app: " : "An error occurred while running the application: ";
    std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
}

}  // namespace kelvara
