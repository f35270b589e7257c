// One small COM class per handler interface: it holds a callable and answers IUnknown and its own
// interface. Plain C++, so mingw-w64 and MSVC build it alike.
#pragma once

#include "shell/win32/com_ptr.h"

#include <windows.h>

#include <atomic>
#include <utility>

namespace kelvara::shell::win32 {

template <typename Method>
struct InvokeOf;
template <typename Interface, typename... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    // Implements Interface by calling `Function` with Invoke's arguments. The callable must not throw:
    // nothing may cross back into the caller's frames.
    template <typename Function>
    class Handler final : public Interface {
    public:
        Handler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
            if (!object) return E_POINTER;
            if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
                *object = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
        ULONG STDMETHODCALLTYPE Release() override {
            const ULONG left = --count_;
            if (left == 0) delete this;
            return left;
        }
        HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
            static_assert(noexcept(function_(args...)), "a handler must not throw");
            return function_(args...);
        }

    private:
        const IID iid_;
        Function function_;
        std::atomic<ULONG> count_{1};
    };
};

// A new handler for `Interface` (its identifier `iid`), owned by the returned pointer.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(const IID& iid, Function function) {
    using Class = typename InvokeOf<decltype(&Interface::Invoke)>::template Handler<Function>;
    return ComPtr<Interface>(new Class(iid, std::move(function)));
}

}  // namespace kelvara::shell::win32
