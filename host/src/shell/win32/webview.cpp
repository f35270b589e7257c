// The WebView2 view: an environment with the profile folder and the browser arguments, a controller
// over the window's client area, and the application origin answered by the content server.
#include "content/address.h"
#include "releaser.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/errors.h"
#include "shell/win32/missing_runtime_dialog.h"
#include "shell/win32/response.h"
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::shell::win32 {
namespace {

// Exactly these: no "Edge" pop-up UI for downloads or PDFs, no SmartScreen look-ups of the page's own
// origin, and clips that may start playing without a click.
constexpr wchar_t browser_arguments[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// Memory the runtime hands over (strings it returns), freed with CoTaskMemFree.
using TaskString = std::unique_ptr<wchar_t, Releaser<CoTaskMemFree>>;

wchar_t* task_copy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// The loader answers "file not found" when it finds no runtime after all (one removed since its version was
// asked for): the user is told the same as when none was found.
void check_environment(HRESULT result, std::string_view call, CallPlace where = CallPlace::here()) {
    if (SUCCEEDED(result)) return;
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) fail_for_missing_runtime(hex(result));
    check(result, "cannot create the WebView2 environment", call, where);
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
    // Declared by later SDKs only: with an older header these override nothing, so they cannot say override.
    // NOLINTNEXTLINE(modernize-use-override)
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    // NOLINTNEXTLINE(modernize-use-override)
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
    check(result, "cannot find the local application data folder", "SHGetKnownFolderPath");
    return std::wstring(local.get()) + L"\\" + widen(identifier);
}

using CreateEnvironment = HRESULT STDAPICALLTYPE(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

using LibraryPtr = std::unique_ptr<std::remove_pointer_t<HMODULE>, Releaser<FreeLibrary>>;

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

template <typename Function>
Function* loader_function(HMODULE loader, const char* name) {
    auto* function = reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(loader, name)));
    if (!function) throw SetupError(std::string("WebView2Loader.dll has no ") + name);
    return function;
}
#endif

using AvailableVersion = HRESULT STDAPICALLTYPE(PCWSTR, LPWSTR*);

// Asks the loader, as the runtime's documentation says: it knows every place a runtime can be (the
// evergreen runtime for the machine or the user, a preview channel of Edge, a folder set by policy),
// where the registry alone knows only the first.
bool runtime_available(AvailableVersion* available_version) {
    LPWSTR raw = nullptr;
    const HRESULT result = available_version(nullptr, &raw);
    const TaskString version(raw);
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return false;
    check(result, "cannot ask for the WebView2 Runtime's version", "GetAvailableCoreWebView2BrowserVersionString");
    return version && *version.get();
}

class WebView final : public View {
public:
    WebView(HWND window, const AppDescription& app, Session& session, LibraryPtr loader, CreateEnvironment* create)
        : window_(window), session_(session), table_(app.content), origin_(app.origin), loader_(std::move(loader)) {
        const std::wstring profile = profile_folder(app.identifier);
        const ComPtr<ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions(browser_arguments));
        auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            iid_of<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(),
            [self = self_](HRESULT result, ICoreWebView2Environment* environment) noexcept {
                return guarded(self, [&](WebView& view) { view.on_environment(result, environment); });
            });
        check_environment(create(nullptr, profile.c_str(), options.get(), created.get()),
                          "CreateCoreWebView2EnvironmentWithOptions");
    }

    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    ~WebView() override {
        // A call the runtime completes from now on finds no view to call.
        *self_ = nullptr;
        for (auto& unsubscribe : subscriptions_) unsubscribe();
        // The view's own window goes now, while the program's window it is a child of is still there.
        if (controller_)
            log_if_failed(controller_->Close(), "cannot close the web view", "ICoreWebView2Controller::Close");
    }

    // A view that did not follow one resize follows the next; the page stays up meanwhile.
    void fit(const RECT& client) noexcept override {
        if (controller_)
            log_if_failed(controller_->put_Bounds(client), "cannot fit the web view to the window",
                          "ICoreWebView2Controller::put_Bounds");
    }

    // The keys stay where they were; a click in the page still gives them to it.
    void focus() noexcept override {
        if (controller_)
            log_if_failed(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
                          "cannot give the web view the keyboard", "ICoreWebView2Controller::MoveFocus");
    }

    void show(bool visible) override {
        if (controller_)
            check(controller_->put_IsVisible(visible ? TRUE : FALSE),
                  visible ? "cannot show the web view" : "cannot hide the web view",
                  "ICoreWebView2Controller::put_IsVisible");
    }

private:
    // What the runtime's handlers hold of the view: cleared when the view goes, so a completion or an event
    // that arrives after it (the window closed while the environment was still being made) does nothing.
    using Self = std::shared_ptr<WebView*>;

    // Runs a step of a callback on the view, if it is still there; whatever the step throws ends the loop
    // through the session, so the runtime is always answered S_OK.
    template <typename Step>
    static HRESULT guarded(const Self& self, Step step) noexcept {
        WebView* view = *self;
        if (!view) return S_OK;
        try {
            step(*view);
        } catch (...) {
            view->session_.fail(std::current_exception());
        }
        return S_OK;
    }

    void on_environment(HRESULT result, ICoreWebView2Environment* environment) {
        check_environment(result, "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke");
        if (!environment) throw SetupError("cannot create the WebView2 environment: none given");
        environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
        auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            iid_of<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(),
            [self = self_](HRESULT result, ICoreWebView2Controller* controller) noexcept {
                return guarded(self, [&](WebView& view) { view.on_controller(result, controller); });
            });
        check(environment_->CreateCoreWebView2Controller(window_, created.get()), "cannot create the web view",
              "ICoreWebView2Environment::CreateCoreWebView2Controller");
    }

    void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
        check(result, "cannot create the web view",
              "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke");
        if (!controller) throw SetupError("cannot create the web view: none given");
        controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
        check(controller_->get_CoreWebView2(view_.put()), "cannot reach the web view",
              "ICoreWebView2Controller::get_CoreWebView2");

        apply_settings();
        keep_external_drops_out();
        subscribe();
        const std::wstring filter = widen(origin_ + "/*");
        check(view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
              "cannot answer the application origin", "ICoreWebView2::AddWebResourceRequestedFilter");

        RECT client;
        GetClientRect(window_, &client);
        check(controller_->put_Bounds(client), "cannot place the web view", "ICoreWebView2Controller::put_Bounds");
        // A window minimised while the view was being made gets a hidden view, shown when it is restored.
        show(!IsIconic(window_));
        // Keys reach the page from the start, without a first click (and again once it has loaded).
        focus();
        check(view_->Navigate(widen(origin_ + "/").c_str()), "cannot open the page", "ICoreWebView2::Navigate");
    }

    void apply_settings() {
        ComPtr<ICoreWebView2Settings> settings;
        check(view_->get_Settings(settings.put()), "cannot read the web view's settings",
              "ICoreWebView2::get_Settings");
        check(settings->put_IsScriptEnabled(TRUE), "cannot enable scripts",
              "ICoreWebView2Settings::put_IsScriptEnabled");
        // No inspector: F12 and Ctrl+Shift+I open nothing.
        check(settings->put_AreDevToolsEnabled(FALSE), "cannot turn off the developer tools",
              "ICoreWebView2Settings::put_AreDevToolsEnabled");
        // Page pixels stay logical pixels: Ctrl with +, - or 0 and Ctrl with the wheel change nothing, and
        // neither does a pinch on a touchpad or a touch screen, which the zoom setting does not cover.
        check(settings->put_IsZoomControlEnabled(FALSE), "cannot turn off zooming",
              "ICoreWebView2Settings::put_IsZoomControlEnabled");
        if (auto settings5 = settings.query<ICoreWebView2Settings5>(iid_of<ICoreWebView2Settings5>()))
            check(settings5->put_IsPinchZoomEnabled(FALSE), "cannot turn off pinch zooming",
                  "ICoreWebView2Settings5::put_IsPinchZoomEnabled");
        // The keyboard serves the page's navigation only: no reload (F5, Ctrl+R) back to the welcome screen
        // in the middle of a game, no print dialog, no find bar, no saving. The page still gets its keys,
        // and Alt+F4 is the system's.
        if (auto settings3 = settings.query<ICoreWebView2Settings3>(iid_of<ICoreWebView2Settings3>()))
            check(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE), "cannot turn off the browser's keys",
                  "ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled");
        // The context menu is the view's own; the page suppresses it itself.
    }

    // Files dragged onto the window reach neither the page nor the view's navigation. Runtimes that know
    // the setting refuse the drop; for older ones the navigation it would start is cancelled instead.
    void keep_external_drops_out() {
        if (auto controller4 = controller_.query<ICoreWebView2Controller4>(iid_of<ICoreWebView2Controller4>()))
            check(controller4->put_AllowExternalDrop(FALSE), "cannot refuse dropped files",
                  "ICoreWebView2Controller4::put_AllowExternalDrop");
    }

    // Calls `on_event` with each event's arguments, guarded, until the view is torn down.
    template <typename Source, typename Handler, typename EventArgs>
    void subscribe_to(const ComPtr<Source>& source,
                      HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                      HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken),
                      void (WebView::*on_event)(EventArgs*), const char* what, const char* source_name,
                      const char* event, CallPlace where = CallPlace::here()) {
        auto handler =
            make_handler<Handler>(iid_of<Handler>(), [self = self_, on_event](auto*, EventArgs* args) noexcept {
                return guarded(self, [&](WebView& view) { (view.*on_event)(args); });
            });
        EventRegistrationToken token{};
        // "ICoreWebView2::add_NavigationStarting", and remove_ when the view is torn down.
        const auto call = [source_name, event](const char* verb) {
            return std::string(source_name) + "::" + verb + event;
        };
        check((source.get()->*add)(handler.get(), &token), what, call("add_"), where);
        // Named now: the teardown that removes it has nothing to allocate.
        subscriptions_.emplace_back([source, remove, token, removal = call("remove_"), where] {
            log_if_failed((source.get()->*remove)(token), "cannot remove a handler", removal, where);
        });
    }

    void subscribe() {
        subscribe_to(view_, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
                     &WebView::answer, "cannot answer the application origin", "ICoreWebView2", "WebResourceRequested");
        subscribe_to(view_, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                     &WebView::on_navigation_starting, "cannot watch navigation", "ICoreWebView2",
                     "NavigationStarting");
        subscribe_to(view_, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
                     &WebView::on_new_window_requested, "cannot refuse new windows", "ICoreWebView2",
                     "NewWindowRequested");
        subscribe_to(view_, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
                     &WebView::on_navigation_completed, "cannot watch navigation", "ICoreWebView2",
                     "NavigationCompleted");
        subscribe_to(view_, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                     &WebView::on_process_failed, "cannot watch the web view's processes", "ICoreWebView2",
                     "ProcessFailed");
        // The program writes no file: a download the clip's controls or the page might start is refused.
        if (auto view4 = view_.query<ICoreWebView2_4>(iid_of<ICoreWebView2_4>()))
            subscribe_to(view4, &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
                         &WebView::on_download_starting, "cannot refuse downloads", "ICoreWebView2_4",
                         "DownloadStarting");
    }

    // The view never leaves the application origin.
    void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR raw = nullptr;
        check(args->get_Uri(&raw), "cannot read a navigation's address",
              "ICoreWebView2NavigationStartingEventArgs::get_Uri");
        const TaskString uri(raw);
        if (!content::is_in_origin(origin_, narrow(uri ? uri.get() : L"")))
            check(args->put_Cancel(TRUE), "cannot keep the view in the application origin",
                  "ICoreWebView2NavigationStartingEventArgs::put_Cancel");
    }

    // Never a second window. (Handlers are members, as subscribe_to takes them, though these need no state.)
    // NOLINTNEXTLINE(readability-convert-member-functions-to-static)
    void on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
        check(args->put_Handled(TRUE), "cannot refuse a new window",
              "ICoreWebView2NewWindowRequestedEventArgs::put_Handled");
    }

    // NOLINTNEXTLINE(readability-convert-member-functions-to-static)
    void on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
        check(args->put_Cancel(TRUE), "cannot refuse a download", "ICoreWebView2DownloadStartingEventArgs::put_Cancel");
        // No download bubble saying so; refused, the download is gone all the same.
        log_if_failed(args->put_Handled(TRUE), "cannot hide the refused download",
                      "ICoreWebView2DownloadStartingEventArgs::put_Handled");
    }

    void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        check(args->get_IsSuccess(&success), "cannot read how the page loaded",
              "ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess");
        if (success) {
            // The page takes the keys as soon as it is there, even if the focus moved before it loaded.
            if (!session_.page_shown()) focus();
            session_.page_is_shown();
            return;
        }
        if (session_.page_shown()) return;  // a cancelled navigation away from the page
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        check(args->get_WebErrorStatus(&status), "cannot load " + origin_ + "/ nor read why",
              "ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus");
        throw SetupError("cannot load " + origin_ + "/: web error status " + std::to_string(status));
    }

    // The page is gone when the browser process or the page's own render process ends; the runtime
    // restarts helper processes (GPU, utilities) by itself, and a hung page can still be closed.
    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        check(args->get_ProcessFailedKind(&kind), "cannot read a process failure",
              "ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
            session_.fail<SetupError>("the web view's browser process exited");  // a run error once the page is up
        else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
            session_.fail<SetupError>("the web view's render process exited");
    }

    void answer(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        check(args->get_Request(request.put()), "cannot read a request",
              "ICoreWebView2WebResourceRequestedEventArgs::get_Request");
        LPWSTR raw = nullptr;
        check(request->get_Uri(&raw), "cannot read a request's address", "ICoreWebView2WebResourceRequest::get_Uri");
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
        check(
            environment_->CreateWebResourceResponse(body.get(), response.status, reason_phrase(response.status).c_str(),
                                                    response_headers(response).c_str(), answer.put()),
            "cannot build a response", "ICoreWebView2Environment::CreateWebResourceResponse");
        check(args->put_Response(answer.get()), "cannot send a response",
              "ICoreWebView2WebResourceRequestedEventArgs::put_Response");
    }

    HWND window_;
    Session& session_;
    content::Table table_;
    std::string origin_;
    Self self_ = std::make_shared<WebView*>(this);
    LibraryPtr loader_;  // outlives every object the runtime made through it
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::vector<std::function<void()>> subscriptions_;  // each removes one handler
};

}  // namespace

std::unique_ptr<View> open_view(HWND window, const AppDescription& app, Session& session) {
#ifdef KELVARA_WEBVIEW2_STATIC_LOADER
    LibraryPtr loader;
    AvailableVersion* available_version = &GetAvailableCoreWebView2BrowserVersionString;
    CreateEnvironment* create = &CreateCoreWebView2EnvironmentWithOptions;
#else
    LibraryPtr loader = load_loader();
    auto* available_version =
        loader_function<AvailableVersion>(loader.get(), "GetAvailableCoreWebView2BrowserVersionString");
    auto* create = loader_function<CreateEnvironment>(loader.get(), "CreateCoreWebView2EnvironmentWithOptions");
#endif
    if (!runtime_available(available_version)) fail_for_missing_runtime();
    return std::make_unique<WebView>(window, app, session, std::move(loader), create);
}

}  // namespace kelvara::shell::win32
