// A stand-in for WebView2Loader.dll, for the paths of a program built with the WebView2 SDK that Wine can
// run: the loader's answer when the environment cannot be created. KELVARA_FAKE_LOADER says how it fails:
//   "return 0x80070005"    returns that code at once
//   "complete 0x80004005"  calls the completion handler with that code (and no environment), returns S_OK
// Only the handler's layout is used (IUnknown, then Invoke), so no SDK header is needed here.
#include <windows.h>

#include <cstdlib>
#include <cstring>

// Not in an anonymous namespace: with no class deriving from it in this file, the optimiser would take a
// call through it for unreachable.
struct CompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, IUnknown* environment) = 0;
};

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, IUnknown*, CompletedHandler* handler) {
    const char* how = std::getenv("KELVARA_FAKE_LOADER");
    if (!how) return E_UNEXPECTED;
    const char* code = std::strchr(how, ' ');
    const auto result = static_cast<HRESULT>(code ? std::strtoul(code + 1, nullptr, 16) : E_FAIL);
    if (std::strncmp(how, "complete", 8) == 0) {
        if (handler) handler->Invoke(result, nullptr);
        return S_OK;
    }
    return result;
}
