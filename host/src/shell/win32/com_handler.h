// The program's own COM objects: IUnknown for a class that offers one interface, and one small class
// per handler interface that holds a callable. Plain C++, so mingw-w64 and MSVC build them alike.
#pragma once

#include "shell/win32/com_ptr.h"

#include <windows.h>

#include <atomic>
#include <utility>

namespace kelvara::shell::win32 {

// IUnknown for `Self`, which offers `Interface` (its identifier given at construction) and nothing else.
// The last Release deletes it as a Self: no virtual destructor joins the interface's table of methods,
// where a class may append methods of its own.
template <typename Self, typename Interface>
class ComObject : public Interface {
public:
    explicit ComObject(const IID& iid) : iid_(iid) {}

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
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

private:
    const IID iid_;
    std::atomic<ULONG> count_{1};
};

template <typename Method>
struct InvokeOf;
template <typename Interface, typename... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    // Implements Interface by calling `Function` with Invoke's arguments. The callable must not throw:
    // nothing may cross back into the caller's frames.
    template <typename Function>
    class Handler final : public ComObject<Handler<Function>, Interface> {
    public:
        Handler(const IID& iid, Function function)
            : ComObject<Handler<Function>, Interface>(iid), function_(std::move(function)) {}

        HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
            static_assert(noexcept(function_(args...)), "a handler must not throw");
            return function_(args...);
        }

    private:
        Function function_;
    };
};

// A new handler for `Interface` (its identifier `iid`), owned by the returned pointer.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(const IID& iid, Function function) {
    using Class = typename InvokeOf<decltype(&Interface::Invoke)>::template Handler<Function>;
    return ComPtr<Interface>(new Class(iid, std::move(function)));
}

}  // namespace kelvara::shell::win32
