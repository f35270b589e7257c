// The deleter of every owning pointer to a C library's handle: std::unique_ptr<T, Releaser<release>> hands the
// handle to `release` on every early return and exception, and never a null one. A handle that takes more than
// one call to let go gets a small function of those calls as its release function.
#pragma once

namespace kelvara {

template <auto Release>
struct Releaser {
    template <typename T>
    void operator()(T* handle) const noexcept {
        if (handle) Release(handle);
    }
};

}  // namespace kelvara
