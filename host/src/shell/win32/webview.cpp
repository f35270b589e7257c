// The WebView2 view: an environment with the profile folder and the browser arguments, a controller
// over the window's client area, and the application origin answered by the content server.
#include "shell/win32/com_handler.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/errors.h"
#include "shell/win32/missing_runtime_dialog.h"
#include "shell/win32/origin.h"
#include "shell/win32/text.h"
#include "shell/win32/view.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <WebView2.h>
#include <webview2_iids.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::shell::win32 {
namespace {

// Exactly these: no "Edge" pop-up UI for downloads or PDFs, no SmartScreen look-ups of the page's own
// origin, and clips that may start playing without a click.
constexpr wchar_t browser_arguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// Memory the runtime hands over (strings it returns), freed with CoTaskMemFree.
struct TaskMemFree {
    void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
using TaskString = std::unique_ptr<wchar_t, TaskMemFree>;

wchar_t* task_copy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

void check(HRESULT result, const char* what) {
    if (FAILED(result)) throw SetupError(std::string(what) + ": " + describe(result));
}

// The options the environment is created with. The SDK's own helper class is built on WRL (MSVC only),
// so this is a plain COM class. Newer SDKs add properties to this interface: the ones a header does not
// declare are simply extra members here, and declared ones are overridden by name.
class EnvironmentOptions final : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring arguments)
        : ComObject(iid_of<ICoreWebView2EnvironmentOptions>()), arguments_(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give(version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return take(version_, value);
    }
    // Declared by later SDKs only.
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) { return S_OK; }

private:
    static HRESULT give(const std::wstring& text, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = task_copy(text);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT take(std::wstring& text, LPCWSTR value) {
        try {
            text = value ? value : L"";
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    std::wstring arguments_;
    std::wstring language_;
    std::wstring version_ = sdk_browser_version;
};

// "%LOCALAPPDATA%\com.orvane.kelvarasystem": the runtime makes the folder and its own sub-folders.
std::wstring profile_folder(const std::string& identifier) {
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    const TaskString local(raw);
    check(result, "cannot find the local application data folder");
    return std::wstring(local.get()) + L"\\" + widen(identifier);
}

using CreateEnvironment = HRESULT STDAPICALLTYPE(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

struct LibraryFree {
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFree>;

#ifndef KELVARA_WEBVIEW2_STATIC_LOADER
// The loader from the program's own folder, by full path: never one that the search order finds elsewhere.
LibraryPtr load_loader() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw SetupError("cannot find the program's folder: " + describe_last_error());
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"WebView2Loader.dll";
    HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader) throw SetupError("cannot load WebView2Loader.dll: " + describe_last_error());
    return LibraryPtr(loader);
}
#endif

class WebView final : public View {
public:
    WebView(HWND window, const AppDescription& app, Session& session)
        : window_(window), session_(session), table_(app.content), origin_(app.origin) {
        const std::wstring profile = profile_folder(app.identifier);
#ifdef KELVARA_WEBVIEW2_STATIC_LOADER
        CreateEnvironment* create = &CreateCoreWebView2EnvironmentWithOptions;
#else
        loader_ = load_loader();
        auto* create = reinterpret_cast<CreateEnvironment*>(
            reinterpret_cast<void*>(GetProcAddress(loader_.get(), "CreateCoreWebView2EnvironmentWithOptions")));
        if (!create) throw SetupError("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
#endif
        const ComPtr<ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions(browser_arguments));
        auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            iid_of<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(),
            [this](HRESULT result, ICoreWebView2Environment* environment) noexcept {
                return guarded([&] { on_environment(result, environment); });
            });
        environment_failed(create(nullptr, profile.c_str(), options.get(), created.get()));
    }

    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    ~WebView() override {
        if (view_) {
            for (auto& [token, remove] : subscriptions_) (view_.get()->*remove)(token);
        }
        if (controller_) controller_->Close();
    }

    void fit(const RECT& client) noexcept override {
        if (controller_) controller_->put_Bounds(client);
    }

    void focus() noexcept override {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

private:
    using Remove = HRESULT (STDMETHODCALLTYPE ICoreWebView2::*)(EventRegistrationToken);

    // Runs a step of a callback; whatever it throws ends the loop through the session, so the runtime is
    // always answered S_OK.
    template <typename Step>
    HRESULT guarded(Step step) noexcept {
        try {
            step();
        } catch (...) {
            session_.fail(std::current_exception());
        }
        return S_OK;
    }

    // The loader answers "file not found" when no runtime is installed, though the registry says one is
    // (a runtime removed without its registration): the user is told the same as when none is registered.
    void environment_failed(HRESULT result) {
        if (SUCCEEDED(result)) return;
        if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            show_missing_runtime_dialog();
            throw SetupError("could not find the WebView2 Runtime (" + hex(result) + ")");
        }
        check(result, "cannot create the WebView2 environment");
    }

    void on_environment(HRESULT result, ICoreWebView2Environment* environment) {
        environment_failed(result);
        if (!environment) throw SetupError("cannot create the WebView2 environment: none given");
        environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
        auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            iid_of<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(),
            [this](HRESULT result, ICoreWebView2Controller* controller) noexcept {
                return guarded([&] { on_controller(result, controller); });
            });
        check(environment_->CreateCoreWebView2Controller(window_, created.get()), "cannot create the web view");
    }

    void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
        check(result, "cannot create the web view");
        if (!controller) throw SetupError("cannot create the web view: none given");
        controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
        check(controller_->get_CoreWebView2(view_.put()), "cannot reach the web view");

        apply_settings();
        keep_external_drops_out();
        subscribe();
        const std::wstring filter = widen(origin_ + "/*");
        check(view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
              "cannot answer the application origin");

        RECT client;
        GetClientRect(window_, &client);
        check(controller_->put_Bounds(client), "cannot place the web view");
        check(controller_->put_IsVisible(TRUE), "cannot show the web view");
        // Keys reach the page from the start, without a first click.
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        check(view_->Navigate(widen(origin_ + "/").c_str()), "cannot open the page");
    }

    void apply_settings() {
        ComPtr<ICoreWebView2Settings> settings;
        check(view_->get_Settings(settings.put()), "cannot read the web view's settings");
        check(settings->put_IsScriptEnabled(TRUE), "cannot enable scripts");
        // No inspector: F12 and Ctrl+Shift+I open nothing.
        check(settings->put_AreDevToolsEnabled(FALSE), "cannot turn off the developer tools");
        // Page pixels stay logical pixels: Ctrl with +, - or 0 and Ctrl with the wheel change nothing.
        check(settings->put_IsZoomControlEnabled(FALSE), "cannot turn off zooming");
        // The context menu is the view's own; the page suppresses it itself.
    }

    // Files dragged onto the window reach neither the page nor the view's navigation. Runtimes that know
    // the setting refuse the drop; for older ones the navigation it would start is cancelled instead.
    void keep_external_drops_out() {
#ifdef __ICoreWebView2Controller4_INTERFACE_DEFINED__
        if (auto controller4 = controller_.query<ICoreWebView2Controller4>(iid_of<ICoreWebView2Controller4>()))
            check(controller4->put_AllowExternalDrop(FALSE), "cannot refuse dropped files");
#endif
    }

    // Calls `on_event` with each event's arguments, guarded, until the view is torn down.
    template <typename Handler, typename EventArgs>
    void subscribe_to(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*, EventRegistrationToken*),
                      Remove remove, void (WebView::*on_event)(EventArgs*), const char* what) {
        auto handler = make_handler<Handler>(
            iid_of<Handler>(), [this, on_event](ICoreWebView2*, EventArgs* args) noexcept {
                return guarded([&] { (this->*on_event)(args); });
            });
        EventRegistrationToken token{};
        check((view_.get()->*add)(handler.get(), &token), what);
        subscriptions_.emplace_back(token, remove);
    }

    void subscribe() {
        subscribe_to(&ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
                     &WebView::answer, "cannot answer the application origin");
        subscribe_to(&ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                     &WebView::on_navigation_starting, "cannot watch navigation");
        subscribe_to(&ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
                     &WebView::on_new_window_requested, "cannot refuse new windows");
        subscribe_to(&ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
                     &WebView::on_navigation_completed, "cannot watch navigation");
        subscribe_to(&ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                     &WebView::on_process_failed, "cannot watch the web view's processes");
    }

    // The view never leaves the application origin.
    void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR raw = nullptr;
        check(args->get_Uri(&raw), "cannot read a navigation's address");
        const TaskString uri(raw);
        if (!is_in_origin(origin_, narrow(uri ? uri.get() : L""))) args->put_Cancel(TRUE);
    }

    // Never a second window.
    void on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); }

    void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        check(args->get_IsSuccess(&success), "cannot read how the page loaded");
        if (success) {
            session_.page_shown = true;
            return;
        }
        if (session_.page_shown) return;  // a cancelled navigation away from the page
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        args->get_WebErrorStatus(&status);
        throw SetupError("cannot load " + origin_ + "/: web error status " + std::to_string(status));
    }

    // The page is gone when the browser process or the page's own render process ends; the runtime
    // restarts helper processes (GPU, utilities) by itself, and a hung page can still be closed.
    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        check(args->get_ProcessFailedKind(&kind), "cannot read a process failure");
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
            session_.fail_while_running("the web view's browser process exited");
        else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
            session_.fail_while_running("the web view's render process exited");
    }

    void answer(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        check(args->get_Request(request.put()), "cannot read a request");
        LPWSTR raw = nullptr;
        check(request->get_Uri(&raw), "cannot read a request's address");
        const TaskString uri(raw);

        std::optional<std::string> range;
        ComPtr<ICoreWebView2HttpRequestHeaders> headers;
        if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
            BOOL has_range = FALSE;
            if (SUCCEEDED(headers->Contains(L"Range", &has_range)) && has_range) {
                LPWSTR value = nullptr;
                if (SUCCEEDED(headers->GetHeader(L"Range", &value))) {
                    const TaskString owned(value);
                    if (owned) range = narrow(owned.get());
                }
            }
        }

        const content::Response response =
            content::answer(table_, origin_, narrow(uri ? uri.get() : L""),
                            range ? std::optional<std::string_view>(*range) : std::nullopt);
        // The runtime reads the body from a stream of its own copy.
        ComPtr<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                               static_cast<UINT>(response.body.size())));
        if (!body) throw RunError("cannot hold a response body of " + std::to_string(response.body.size()) + " bytes");
        ComPtr<ICoreWebView2WebResourceResponse> answer;
        check(environment_->CreateWebResourceResponse(body.get(), response.status, reason_phrase(response.status).c_str(),
                                                      response_headers(response).c_str(), answer.put()),
              "cannot build a response");
        check(args->put_Response(answer.get()), "cannot send a response");
    }

    HWND window_;
    Session& session_;
    content::Table table_;
    std::string origin_;
    LibraryPtr loader_;  // outlives every object the runtime made through it
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::vector<std::pair<EventRegistrationToken, Remove>> subscriptions_;
};

}  // namespace

std::unique_ptr<View> open_view(HWND window, const AppDescription& app, Session& session) {
    return std::make_unique<WebView>(window, app, session);
}

}  // namespace kelvara::shell::win32
