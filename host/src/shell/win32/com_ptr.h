// An owning pointer to a COM object, so every early return and exception releases it.
#pragma once

#include <unknwn.h>

#include <utility>

namespace kelvara::shell::win32 {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller owns (as an out parameter hands it over).
    explicit ComPtr(T* owned) noexcept : p_(owned) {}
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr copy(other);
        std::swap(p_, copy.p_);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr taken(std::move(other));
        std::swap(p_, taken.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Adds a reference of its own to an object someone else owns (an event's arguments).
    static ComPtr share(T* borrowed) noexcept {
        if (borrowed) borrowed->AddRef();
        return ComPtr(borrowed);
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void reset() noexcept {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    // For out parameters: releases what it held and hands out the slot.
    T** put() noexcept {
        reset();
        return &p_;
    }

    // The same object seen through another interface, or empty when it does not offer that one.
    template <typename U>
    ComPtr<U> query(const IID& iid) const noexcept {
        ComPtr<U> other;
        if (p_ && FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) other.reset();
        return other;
    }

private:
    T* p_ = nullptr;
};

}  // namespace kelvara::shell::win32
