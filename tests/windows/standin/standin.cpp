// A stand-in for the WebView2 runtime, built as WebView2Loader.dll and put beside a copy of the program, so
// the whole Windows host runs under Wine as it would against the real runtime: an environment, a
// controller whose view is a child window of the program's window, a web view with its settings and
// events, and the requests for the application origin answered through the program's content server.
//
// It behaves as the runtime does where the program can tell: every asynchronous call completes later,
// through the program's own message loop, never inside the call; every object it hands out is counted;
// events carry arguments the program answers through. It logs every call as one JSON line, and at the end
// what was left: the tests (tests/windows/runtime.test.mjs) read that log.
//
// Set by the tests, in the program's environment:
//   KELVARA_STANDIN_LOG       the log file (appended to)
//   KELVARA_STANDIN_SCENARIO  what happens once the page is up, or what fails before (see run_scenario)
//   KELVARA_STANDIN_REQUESTS  for "requests": a file of request lines, "<address>" or "<address>\t<range>"
//   KELVARA_STANDIN_BODIES    for "requests": the folder each answer's body is written to, as <n>.bin
//
// The "close-at-..." scenarios close the program's window at one stage of its life (see close_at) and keep
// the runtime's next step from ever coming, as a runtime that is slower than the user; "calls-fail" makes the
// calls the program lives without fail. What the program writes to the debugger's output is logged too.
#include "standin_stubs.h"
#include "webview2_iids.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvara::standin {
namespace {

using shell::win32::iid_of;

// ---- The log --------------------------------------------------------------------------------------

std::string utf8(std::wstring_view text) {
    // Win32 refuses a conversion of length zero, so empty text is answered before it. Otherwise
    // the first call measures and the second one fills the buffer; the length is passed
    // explicitly, so no terminator is needed in the input or counted in the output.
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The inverse of utf8, with the same two calls. It is used for the request lines read from a file,
// whose addresses and ranges must reach the program as UTF-16.
std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // The unsigned type matters: as a signed char the UTF-8 byte 0xC3 would be -61, fall below
    // 0x20 and be escaped as a control character. Unsigned, such bytes pass through unchanged.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

// One log line: {"call": ..., "thread": ..., fields...}, written when it goes out of scope.
class Line {
public:
    // Leaves the JSON object open; each field appends a comma and its pair, and the destructor
    // adds the closing brace. The thread id lets a test see on which thread the program made the
    // call.
    explicit Line(std::string_view call) {
        text_ = "{\"call\":" + quoted(call) + ",\"thread\":" + std::to_string(GetCurrentThreadId());
    }
    // A copy would write the same entry a second time from its own destructor.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line();

    // The value goes in as it stands, so it must already be valid JSON. The other methods quote or
    // format theirs and end up here.
    Line& raw(std::string_view key, std::string_view json) {
        text_ += "," + quoted(key) + ":" + std::string(json);
        return *this;
    }
    Line& add(std::string_view key, std::string_view value) { return raw(key, quoted(value)); }
    // A null pointer is logged as JSON null, which keeps it apart from an empty string and out of
    // the string_view constructor, for which null is undefined.
    Line& add(std::string_view key, const char* value) {
        return value ? add(key, std::string_view(value)) : raw(key, "null");
    }
    Line& add(std::string_view key, const wchar_t* value) { return value ? add(key, utf8(value)) : raw(key, "null"); }
    Line& add(std::string_view key, long long value) { return raw(key, std::to_string(value)); }
    // The integer overloads are spelled out because, with several integer candidates, an unsigned
    // long would match none of them best and the call would be ambiguous.
    Line& add(std::string_view key, int value) { return add(key, static_cast<long long>(value)); }
    Line& add(std::string_view key, unsigned long value) { return add(key, static_cast<long long>(value)); }
    Line& add(std::string_view key, unsigned value) { return add(key, static_cast<long long>(value)); }
    // Has a name of its own because a bool passed to add would be promoted to int and logged as 0
    // or 1. A BOOL or a masked style converts first, so any nonzero value is logged as true.
    Line& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    Line& code(std::string_view key, HRESULT value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
        return add(key, std::string_view(text));
    }
    Line& rect(std::string_view key, const RECT& r) {
        return raw(key, "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                            "," + std::to_string(r.bottom) + "]");
    }

private:
    std::string text_;
};

// A temporary Line is written at the end of its statement, a named one when its scope ends, so the
// form chosen decides where the entry stands among the others.
Line::~Line() {
    // The variable is read once, at the first entry. Without it every entry is dropped and the
    // library otherwise works the same.
    static const char* const path = std::getenv("KELVARA_STANDIN_LOG");
    if (!path) return;
    // The file is opened and closed for each entry, so what was logged is handed to the system
    // even if the process ends abruptly right after. Append mode keeps the entries already there.
    if (FILE* file = std::fopen(path, "ab")) {
        std::fprintf(file, "%s}\n", text_.c_str());
        std::fclose(file);
    }
}

// A line with the call alone.
void log_call(std::string_view call) { const Line line(call); }

// An unset variable gives an empty name, which matches no scenario: start-up then runs normally
// and scenario_after_page closes the program.
std::string scenario() {
    const char* name = std::getenv("KELVARA_STANDIN_SCENARIO");
    return name ? name : "";
}

}  // namespace

// Logs the method's name before refusing it, so that a test can tell which call went unanswered.
// It stands between the two anonymous namespaces so that other source files can link to it.
HRESULT unimplemented(const char* method) noexcept {
    Line("unimplemented").add("method", method);
    return E_NOTIMPL;
}

namespace {

// ---- Objects and their references -----------------------------------------------------------------

// Every object handed to the program, with the stand-in's own reference: at the end each must be back
// to that one reference.
struct Tracked {
    // The pointer is kept and the text is not copied, so a kind has to be a string literal, as it
    // is in each class below.
    explicit Tracked(const char* kind) : kind(kind) {}
    virtual ~Tracked() = default;
    virtual ULONG references() const = 0;
    virtual void release_own() = 0;
    const char* kind;
};
// Objects stand here in the order they were made, and the final report lists them in that order.
std::vector<Tracked*>& tracked() {
    static std::vector<Tracked*> objects;
    return objects;
}

// Picks the first interface of a list. Object uses it to settle on one fixed route from itself to
// IUnknown.
template <typename Tuple>
struct FirstOf;
template <typename First, typename... Rest>
struct FirstOf<std::tuple<First, Rest...>> {
    using type = First;
};

// IUnknown for a stub class `Base` (generated from WebView2.h), answering every interface of its chain.
template <typename Base>
class Object : public Base, public Tracked {
public:
    // The count begins at 1, which is the library's own reference. Registering here means that no
    // class below can be left out of the final report.
    explicit Object(const char* kind) : Tracked(kind) { tracked().push_back(this); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // COM tells objects apart by their IUnknown pointer, so each query for it must return the
        // same one. Casting through the same interface each time ensures that.
        if (IsEqualIID(riid, IID_IUnknown)) *object = static_cast<IUnknown*>(static_cast<Newest*>(this));
        // The tuple holds null pointers whose types alone matter. The fold calls answer once for
        // each interface in the list, and the first one whose id matches fills the result.
        std::apply([&](auto*... interfaces) { (answer(riid, object, interfaces), ...); },
                   typename Pointers<typename Base::Interfaces>::type{});
        // On this path the caller has a null pointer and no reference was counted, so there is
        // nothing to release.
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself. Zero means that the library's own reference was given up as well.
        const ULONG left = --count_;
        if (left == 0) {
            Line("destroyed").add("kind", kind);
            delete this;
        }
        return left;
    }
    ULONG references() const override { return count_; }
    void release_own() override { Release(); }

    // A new reference for the program, as an out parameter hands it over.
    template <typename Interface>
    HRESULT give(Interface** out) {
        if (!out) return E_POINTER;
        // The new reference belongs to the caller, who must release it, while the library's own
        // stays. One object can therefore be handed out many times, as get_Settings does with the
        // settings.
        AddRef();
        *out = static_cast<Interface*>(this);
        return S_OK;
    }

private:
    using Newest = typename FirstOf<typename Base::Interfaces>::type;
    template <typename Tuple>
    struct Pointers;
    template <typename... Interfaces>
    struct Pointers<std::tuple<Interfaces...>> {
        using type = std::tuple<Interfaces*...>;
    };
    // Skips the test once an earlier interface has matched. The unnamed pointer parameter is there
    // to let the compiler deduce Interface.
    template <typename Interface>
    void answer(REFIID riid, void** object, Interface*) {
        if (!*object && IsEqualIID(riid, iid_of<Interface>())) *object = static_cast<Interface*>(this);
    }

    std::atomic<ULONG> count_{1};
};

// Hands the program a value through an out parameter.
template <typename T>
HRESULT give_value(std::type_identity_t<T> value, T* out) {
    // T is deduced from the out parameter alone, since type_identity_t keeps the value out of the
    // deduction. A value of another type that converts to T is then accepted without a cast.
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// Hands the program a COM string it frees with CoTaskMemFree.
HRESULT give_string(std::wstring_view text, LPWSTR* out) {
    // The text is a view and need not end in a terminator, so room for one is added and it is
    // written separately. For "GET" that makes (3 + 1) * 2 = 8 bytes.
    if (!out) return E_POINTER;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text.data(), text.size() * sizeof(wchar_t));
    (*out)[text.size()] = L'\0';
    return S_OK;
}

// ---- Later: every completion and event through the program's message loop ----------------------

class Later {
public:
    // On the calling thread, which must be the one whose loop runs (the program's main thread).
    void start() {
        if (window_) return;
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &Later::procedure;
        window_class.hInstance = module();
        window_class.lpszClassName = L"kelvara-standin-queue";
        RegisterClassExW(&window_class);
        window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module(),
                                  nullptr);
    }
    // Runs `step` from the loop, after everything queued before it.
    void post(std::function<void()> step) {
        queue_.push_back(std::move(step));
        PostMessageW(window_, WM_APP, 0, 0);
    }
    // Runs `step` from the loop once `milliseconds` have passed.
    void after(UINT milliseconds, std::function<void()> step) {
        const UINT_PTR id = ++next_timer_;
        timers_[id] = std::move(step);
        SetTimer(window_, id, milliseconds, nullptr);
    }
    // Keeps `step` and never runs it: the runtime's answer to a call has not come when the program ends.
    void hold(std::function<void()> step) { held_.push_back(std::move(step)); }
    std::size_t pending() const { return queue_.size() + timers_.size() + held_.size(); }
    // The library is leaving: nothing of it may run afterwards, and what it still holds of the program's
    // (the handlers of calls not yet completed) goes back.
    void stop() {
        if (window_) {
            for (const auto& timer : timers_) KillTimer(window_, timer.first);
            DestroyWindow(window_);
            window_ = nullptr;
        }
        queue_.clear();
        timers_.clear();
        held_.clear();
    }

    static HMODULE module() {
        // Finds the library by an address inside it, since the handle of the process would name
        // the program's executable. The unchanged-refcount flag matters: without it each call
        // would add a reference, and the program's FreeLibrary would no longer unload the library.
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&Later::procedure), &self);
        return self;
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    std::deque<std::function<void()>> queue_;
    std::map<UINT_PTR, std::function<void()>> timers_;
    std::vector<std::function<void()>> held_;
    UINT_PTR next_timer_ = 0;
};

// A window procedure is a static function without an object, so it reaches the queue through this
// one global.
Later later;

// In "calls-fail", once the page is up: the calls for a resize and for the focus fail.
bool fail_calls = false;
bool calls_fail() { return fail_calls; }
// In "close-at-start": the environment's completion is held back.
bool hold_environment = false;

// The program's own top-level window on this thread: made by the program's module, as the stand-in's and
// the system's (an input method's hidden window) are not.
HWND program_window() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            if (reinterpret_cast<HMODULE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)) != GetModuleHandleW(nullptr))
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// In a "close-at-<stage>" scenario, at that stage: the user closes the window (posted, as a click on the
// close box would; sent at the start, so the program handles it before it has a view). Returns whether the
// runtime's next step is to be held back.
bool close_at(std::string_view stage) {
    if (scenario() != "close-at-" + std::string(stage)) return false;
    HWND window = program_window();
    Line("closing the program").add("stage", stage).flag("windowFound", window != nullptr);
    if (stage == "start")
        SendMessageW(window, WM_CLOSE, 0, 0);
    else
        PostMessageW(window, WM_CLOSE, 0, 0);
    return true;
}

LRESULT CALLBACK Later::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP && !later.queue_.empty()) {
        // The step is moved out and removed before it runs. It may post more steps, run a nested
        // message loop or lead to stop() clearing the queue, and none of these may destroy or
        // repeat the function that is executing.
        auto step = std::move(later.queue_.front());
        later.queue_.pop_front();
        step();
        return 0;
    }
    if (message == WM_TIMER) {
        // A Windows timer repeats until it is killed, so this makes it fire once.
        KillTimer(window, wparam);
        const auto found = later.timers_.find(wparam);
        // A WM_TIMER without an entry in the map has no step to run and is dropped.
        if (found == later.timers_.end()) return 0;
        auto step = std::move(found->second);
        later.timers_.erase(found);
        step();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A handler the program gave, held until it is called or removed.
template <typename Handler>
class Held {
public:
    Held() = default;
    // Takes a reference of its own, so the program may release the handler as soon as its call
    // returns. A null handler is accepted and stays null.
    explicit Held(Handler* handler) : handler_(handler) {
        if (handler_) handler_->AddRef();
    }
    // Steps are stored in std::function, which demands copyable callables, so a Held captured in
    // one must be copyable too. Each copy counts its own reference.
    Held(const Held& other) : Held(other.handler_) {}
    // The reference changes hands without touching the count, and the source is left null so that
    // its destructor releases nothing.
    Held(Held&& other) noexcept : handler_(std::exchange(other.handler_, nullptr)) {}
    // The new reference is taken before the old one is released, by the destructor of the local
    // copy. Assigning an object to itself therefore cannot drop the last reference.
    Held& operator=(const Held& other) {
        Held copy(other);
        std::swap(handler_, copy.handler_);
        return *this;
    }
    // The old handler ends up in the local and is released on return. Assigning an empty Held is
    // thus the way to let go of one, as drop_response does.
    Held& operator=(Held&& other) noexcept {
        Held taken(std::move(other));
        std::swap(handler_, taken.handler_);
        return *this;
    }
    ~Held() {
        if (handler_) handler_->Release();
    }
    Handler* get() const { return handler_; }

private:
    Handler* handler_ = nullptr;
};

// The handlers of one event, by token.
template <typename Handler>
class Event {
public:
    explicit Event(const char* name) : name_(name) {}
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        // Both pointers are needed: without a token the program would have no means of removing
        // the handler later.
        if (!handler || !token) return E_POINTER;
        token->value = ++next_token;
        handlers_.emplace_back(token->value, Held<Handler>(handler));
        Line("add").add("event", name_).add("token", token->value);
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        Line("remove").add("event", name_).add("token", token.value);
        // Erasing the entry releases the handler. A token that matches nothing is still logged and
        // still answered with S_OK.
        std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }
    template <typename Sender, typename Args>
    void raise(Sender* sender, Args* args) {
        // A copy: a handler may remove itself.
        std::vector<Handler*> now;
        // Each handler in the copy gets an extra reference. If it removes itself while it runs,
        // the list drops its own reference, but the object lives until the Release after Invoke.
        for (const auto& entry : handlers_) {
            entry.second.get()->AddRef();
            now.push_back(entry.second.get());
        }
        for (Handler* handler : now) {
            // Handlers run one after another inside this call, so the caller can read the
            // program's answer from args as soon as raise returns. The list was fixed beforehand:
            // a handler added meanwhile waits for the next event, and one removed meanwhile is
            // still called this time.
            handler->Invoke(sender, args);
            handler->Release();
        }
    }
    std::size_t size() const { return handlers_.size(); }

    // A static member of a template exists once for each Handler type. The events of WebView all
    // have different handler types, so each counts from 1 by itself: the first handler of two
    // events gets token 1 in both, and the log needs the event's name to tell them apart.
    static inline long long next_token = 0;

private:
    const char* name_;
    std::vector<std::pair<long long, Held<Handler>>> handlers_;
};

// ---- The objects ----------------------------------------------------------------------------------

class Headers final : public Object<ICoreWebView2HttpRequestHeadersStub> {
public:
    explicit Headers(std::map<std::wstring, std::wstring> values)
        : Object("request headers"), values_(std::move(values)) {}
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        Line("ICoreWebView2HttpRequestHeaders::GetHeader").add("name", name);
        const auto found = values_.find(name ? name : L"");
        // An absent header is an error and not an empty string, and the out parameter is left
        // untouched. A null name is looked up as an empty one.
        if (found == values_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return give_string(found->second, value);
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        Line("ICoreWebView2HttpRequestHeaders::Contains").add("name", name);
        return give_value(values_.contains(name ? name : L"") ? TRUE : FALSE, contains);
    }

private:
    std::map<std::wstring, std::wstring> values_;
};

class Request final : public Object<ICoreWebView2WebResourceRequestStub> {
public:
    // Each request is reported as a GET; what varies is the address and the headers.
    Request(std::wstring uri, Headers* headers) : Object("request"), uri_(std::move(uri)), headers_(headers) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        log_call("ICoreWebView2WebResourceRequest::get_Uri");
        return give_string(uri_, uri);
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        log_call("ICoreWebView2WebResourceRequest::get_Method");
        return give_string(L"GET", method);
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        log_call("ICoreWebView2WebResourceRequest::get_Headers");
        return headers_->give(headers);
    }

private:
    std::wstring uri_;
    // A plain pointer that counts nothing. It stays valid through the reference the Headers object
    // was made with.
    Headers* headers_;
};

class Response final : public Object<ICoreWebView2WebResourceResponseStub> {
public:
    // The content may be null, for an answer without a body; Held accepts that and body() then
    // returns an empty string.
    Response(IStream* content, int status, std::wstring reason, std::wstring headers)
        : Object("response"),
          content_(content),
          status_(status),
          reason_(std::move(reason)),
          headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        log_call("ICoreWebView2WebResourceResponse::get_StatusCode");
        return give_value(status_, status);
    }
    // What the runtime does with a response: reads its stream to the end, after the handler has returned.
    std::string body() {
        std::string bytes;
        if (!content_.get()) return bytes;
        LARGE_INTEGER start{};
        // The program may hand over the stream at any position, so reading starts by going back to
        // the beginning.
        content_.get()->Seek(start, STREAM_SEEK_SET, nullptr);
        char buffer[65536];
        for (;;) {
            ULONG read = 0;
            const HRESULT result = content_.get()->Read(buffer, sizeof buffer, &read);
            // Bytes are added before the result is checked, so a read that delivers some and then
            // fails still counts them. A short read does not end the loop: 70000 bytes arrive as
            // 65536, then 4464, and the read that returns 0 ends it.
            bytes.append(buffer, read);
            if (FAILED(result) || read == 0) break;
        }
        return bytes;
    }
    int status() const { return status_; }
    const std::wstring& reason() const { return reason_; }
    const std::wstring& headers() const { return headers_; }

private:
    // Holds a reference because the stream is read from the loop, after the program's handler has
    // returned and may have released its own.
    Held<IStream> content_;
    int status_;
    std::wstring reason_;
    std::wstring headers_;
};

class Deferral final : public Object<ICoreWebView2DeferralStub> {
public:
    Deferral() : Object("deferral") {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        log_call("ICoreWebView2Deferral::Complete");
        return S_OK;
    }
};

class RequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgsStub> {
public:
    explicit RequestedArgs(Request* request) : Object("request event"), request_(request) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        log_call("ICoreWebView2WebResourceRequestedEventArgs::get_Request");
        return request_->give(request);
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        log_call("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
        // A later call replaces the earlier response and releases it, and a null one clears the
        // answer.
        response_ = Held<ICoreWebView2WebResourceResponse>(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        log_call("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext");
        return give_value(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, context);
    }
    // Only responses of this runtime's own making are taken, as the real one does.
    Response* response() const { return dynamic_cast<Response*>(response_.get()); }
    // Once read, the answer is the runtime's no longer.
    void drop_response() { response_ = {}; }

private:
    // Not counted here; the Request keeps the reference it was made with.
    Request* request_;
    Held<ICoreWebView2WebResourceResponse> response_;
};

class StartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgsStub> {
public:
    explicit StartingArgs(std::wstring uri) : Object("navigation starting event"), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        log_call("ICoreWebView2NavigationStartingEventArgs::get_Uri");
        return give_string(uri_, uri);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give_value(cancel_, cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        Line("ICoreWebView2NavigationStartingEventArgs::put_Cancel").flag("value", cancel);
        cancel_ = cancel;
        return S_OK;
    }
    bool cancelled() const { return cancel_; }

private:
    std::wstring uri_;
    BOOL cancel_ = FALSE;
};

class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgsStub> {
public:
    CompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : Object("navigation completed event"), success_(success), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        log_call("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess");
        return give_value(success_, success);
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        log_call("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus");
        return give_value(status_, status);
    }

private:
    BOOL success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgsStub> {
public:
    explicit NewWindowArgs(std::wstring uri) : Object("new window event"), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        log_call("ICoreWebView2NewWindowRequestedEventArgs::get_Uri");
        return give_string(uri_, uri);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        Line("ICoreWebView2NewWindowRequestedEventArgs::put_Handled").flag("value", handled);
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give_value(handled_, handled); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        Line("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow").flag("given", window != nullptr);
        given_window_ = window != nullptr;
        return S_OK;
    }
    // The runtime opens its own window unless the program handled the event without giving a view.
    bool window_opened() const { return !handled_ || given_window_; }

private:
    std::wstring uri_;
    // While no handler has answered, this is FALSE and window_opened() is true. With
    // put_Handled(TRUE) and no window given, it becomes !TRUE || false, which is false: the window
    // was suppressed.
    BOOL handled_ = FALSE;
    bool given_window_ = false;
};

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgsStub> {
public:
    DownloadArgs() : Object("download event") {}
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give_value(cancel_, cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        Line("ICoreWebView2DownloadStartingEventArgs::put_Cancel").flag("value", cancel);
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        // Logged and not stored, because cancelled() depends on put_Cancel alone.
        Line("ICoreWebView2DownloadStartingEventArgs::put_Handled").flag("value", handled);
        return S_OK;
    }
    bool cancelled() const { return cancel_; }

private:
    BOOL cancel_ = FALSE;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgsStub> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : Object("process failed event"), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        log_call("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
        return give_value(kind_, kind);
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class Settings final : public Object<ICoreWebView2Settings5Stub> {
public:
    Settings() : Object("settings") {}
// Makes a getter, a setter and the field behind them. The Interface argument appears in the log
// text alone, as in "ICoreWebView2Settings::put_IsScriptEnabled". The stored value is returned to
// the program and changes nothing else in the library.
#define KELVARA_STANDIN_SETTING(Interface, Name, initial)        \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
        log_call(#Interface "::get_" #Name);                     \
        return give_value(Name##_, value);                       \
    }                                                            \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
        Line(#Interface "::put_" #Name).flag("value", value);    \
        Name##_ = value;                                         \
        return S_OK;                                             \
    }                                                            \
    BOOL Name##_ = initial;
    // Everything starts switched on, so a feature the program wants off needs a put call, which
    // the log then shows.
    KELVARA_STANDIN_SETTING(ICoreWebView2Settings, IsScriptEnabled, TRUE)
    KELVARA_STANDIN_SETTING(ICoreWebView2Settings, AreDevToolsEnabled, TRUE)
    KELVARA_STANDIN_SETTING(ICoreWebView2Settings, IsZoomControlEnabled, TRUE)
    KELVARA_STANDIN_SETTING(ICoreWebView2Settings, AreDefaultContextMenusEnabled, TRUE)
    KELVARA_STANDIN_SETTING(ICoreWebView2Settings3, AreBrowserAcceleratorKeysEnabled, TRUE)
    KELVARA_STANDIN_SETTING(ICoreWebView2Settings5, IsPinchZoomEnabled, TRUE)
#undef KELVARA_STANDIN_SETTING
};

// The view's own window: a child of the program's window where the page would be drawn. It logs the keys
// it receives, so the tests see where the keyboard goes.
LRESULT CALLBACK view_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CHAR: Line("view window").add("char", utf8(std::wstring(1, static_cast<wchar_t>(wparam)))); return 0;
        case WM_SETFOCUS: Line("view window").flag("focused", true); return 0;
        case WM_DESTROY:
            // Closed by the program, or taken down with its parent: a parent being destroyed is hidden first.
            Line("view window").flag("destroyed", true).flag("parentVisible", IsWindowVisible(GetParent(window)));
            return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Runs from a step of the queue, so the window belongs to the thread of the program's loop and its
// messages are dispatched there.
HWND create_view_window(HWND parent) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = view_window_procedure;
    window_class.hInstance = Later::module();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = L"kelvara-standin-view";
    RegisterClassExW(&window_class);
    // Created without WS_VISIBLE and with no size: nothing of it can be seen until the program has
    // called put_Bounds and put_IsVisible.
    return CreateWindowExW(0, window_class.lpszClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                           Later::module(), nullptr);
}

class WebView final : public Object<ICoreWebView2_4Stub> {
public:
    explicit WebView(Settings* settings) : Object("web view"), settings_(settings) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        log_call("ICoreWebView2::get_Settings");
        return settings_->give(settings);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        Line("ICoreWebView2::AddWebResourceRequestedFilter").add("uri", uri).add("context", static_cast<int>(context));
        filter_ = uri ? uri : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;

// Name is pasted into the methods' names and Handler declares a parameter: neither can be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KELVARA_STANDIN_EVENT(Name, Handler)                                                         \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
        return Name.add(handler, token);                                                             \
    }                                                                                                \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return Name.remove(token); }
    // NOLINTEND(bugprone-macro-parentheses)
    KELVARA_STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    KELVARA_STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    KELVARA_STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    KELVARA_STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    KELVARA_STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    KELVARA_STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
#undef KELVARA_STANDIN_EVENT

    std::size_t subscriptions() const {
        // Zero at the end of a run means that each handler added was also removed.
        return WebResourceRequested.size() + NavigationStarting.size() + NavigationCompleted.size() +
               NewWindowRequested.size() + ProcessFailed.size() + DownloadStarting.size();
    }

    // A navigation as the runtime runs it: starting (which the program may cancel), the document's request
    // through the program's filter, completed.
    void navigate(const std::wstring& uri, bool first);
    // One request through the program; `then` gets the answer once the runtime has read it.
    void request(std::wstring uri, std::map<std::wstring, std::wstring> headers, std::function<void(Response*)> then);
    bool starting_cancelled(const std::wstring& uri) {
        // The object keeps the reference it was made with after the event is over. The final
        // report can then show whether the program still holds one of its own; the other event
        // arguments work the same way.
        auto* args = new StartingArgs(uri);
        NavigationStarting.raise(static_cast<ICoreWebView2*>(this),
                                 static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
        // The event is over once raise returns, so the program's decision is final here. In the
        // log this entry follows the program's own put_Cancel.
        const bool cancelled = args->cancelled();
        Line("navigation starting").add("uri", uri.c_str()).flag("cancelled", cancelled);
        return cancelled;
    }
    void complete_navigation(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        // Logged before the event is raised, so whatever the program calls from its handler comes
        // after this entry in the log.
        Line("navigation completed").flag("success", success).add("status", static_cast<int>(status));
        NavigationCompleted.raise(
            static_cast<ICoreWebView2*>(this),
            static_cast<ICoreWebView2NavigationCompletedEventArgs*>(new CompletedArgs(success, status)));
    }
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        Line("process failed").add("kind", static_cast<int>(kind));
        ProcessFailed.raise(static_cast<ICoreWebView2*>(this),
                            static_cast<ICoreWebView2ProcessFailedEventArgs*>(new ProcessFailedArgs(kind)));
    }
    void new_window(const std::wstring& uri) {
        auto* args = new NewWindowArgs(uri);
        NewWindowRequested.raise(static_cast<ICoreWebView2*>(this),
                                 static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
        // Logged after the event, unlike a completed navigation, because the entry reports what
        // the program decided.
        Line("new window").add("uri", uri.c_str()).flag("opened", args->window_opened());
    }
    void download() {
        auto* args = new DownloadArgs();
        DownloadStarting.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
        Line("download").flag("cancelled", args->cancelled()).flag("file written", !args->cancelled());
    }

    // Named as the runtime names its events, since the macro above makes add_ and remove_ of these names.
    // NOLINTBEGIN(readability-identifier-naming)
    Event<ICoreWebView2WebResourceRequestedEventHandler> WebResourceRequested{"WebResourceRequested"};
    Event<ICoreWebView2NavigationStartingEventHandler> NavigationStarting{"NavigationStarting"};
    Event<ICoreWebView2NavigationCompletedEventHandler> NavigationCompleted{"NavigationCompleted"};
    Event<ICoreWebView2NewWindowRequestedEventHandler> NewWindowRequested{"NewWindowRequested"};
    Event<ICoreWebView2ProcessFailedEventHandler> ProcessFailed{"ProcessFailed"};
    Event<ICoreWebView2DownloadStartingEventHandler> DownloadStarting{"DownloadStarting"};
    // NOLINTEND(readability-identifier-naming)

private:
    // Not counted; the settings object stays alive through the reference it was made with.
    Settings* settings_;
    std::wstring filter_;
};

class Controller final : public Object<ICoreWebView2Controller4Stub> {
public:
    Controller(HWND parent, HWND view_window, WebView* view)
        : Object("controller"), parent_(parent), window_(view_window), view_(view) {}

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        log_call("ICoreWebView2Controller::get_CoreWebView2");
        return view_->give(view);
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        log_call("ICoreWebView2Controller::get_Bounds");
        return give_value(bounds_, bounds);
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        Line("ICoreWebView2Controller::put_Bounds").rect("bounds", bounds);
        if (calls_fail()) return E_UNEXPECTED;
        bounds_ = bounds;
        MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        log_call("ICoreWebView2Controller::get_IsVisible");
        return give_value(IsWindowVisible(window_), visible);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        Line("ICoreWebView2Controller::put_IsVisible").flag("value", visible);
        ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        Line("ICoreWebView2Controller::MoveFocus").add("reason", static_cast<int>(reason));
        if (calls_fail()) return E_ABORT;
        SetFocus(window_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        log_call("ICoreWebView2Controller::get_ParentWindow");
        return give_value(parent_, parent);
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        log_call("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        Line("ICoreWebView2Controller::Close").flag("parentVisible", IsWindowVisible(parent_));
        if (closed_) return S_OK;
        closed_ = true;
        DestroyWindow(window_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
        Line("ICoreWebView2Controller4::put_AllowExternalDrop").flag("value", allow);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override { return give_value(TRUE, allow); }

    bool closed() const { return closed_; }
    HWND parent() const { return parent_; }
    HWND window() const { return window_; }
    WebView* view() const { return view_; }

private:
    HWND parent_;
    HWND window_;
    // The view lives on through its own first reference after Close, so subscriptions can still be
    // counted at the end.
    WebView* view_;
    RECT bounds_{};
    bool closed_ = false;
};

// The one controller of a run, for the scenarios and the final report.
Controller* the_controller = nullptr;
// The first navigation has completed.
bool page_is_up = false;

class Environment final : public Object<ICoreWebView2EnvironmentStub> {
public:
    Environment() : Object("environment") {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        DWORD process = 0;
        Line("ICoreWebView2Environment::CreateCoreWebView2Controller")
            .add("parentThread", GetWindowThreadProcessId(parent, &process));
        if (!handler) return E_POINTER;
        // The user minimises the window while the runtime is still making the view.
        if (scenario() == "minimise-at-start") PostMessageW(parent, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        auto complete = [held = Held(handler), parent]() {
            if (scenario() == "controller-fails") {
                held.get()->Invoke(E_FAIL, nullptr);
                return;
            }
            auto* view = new WebView(new Settings());
            the_controller = new Controller(parent, create_view_window(parent), view);
            held.get()->Invoke(S_OK, the_controller);
        };
        if (close_at("creating-controller"))
            later.hold(std::move(complete));
        else
            later.post(std::move(complete));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        Line("ICoreWebView2Environment::CreateWebResourceResponse").add("status", status);
        if (!response) return E_POINTER;
        if (scenario() == "response-fails" && page_is_up) return E_OUTOFMEMORY;
        auto* made = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
        return made->give(response);
    }
};

Environment* the_environment = nullptr;

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
    Line("ICoreWebView2::Navigate").add("uri", uri);
    // Checked after logging, so a null address leaves an entry too.
    if (!uri) return E_INVALIDARG;
    // The caller's string need only last for the call, so it is copied into the step. The flag
    // marks a navigation whose completion starts the scenario.
    later.post([this, target = std::wstring(uri)] { navigate(target, true); });
    return S_OK;
}

void WebView::request(std::wstring uri, std::map<std::wstring, std::wstring> headers,
                      std::function<void(Response*)> then) {
    auto* args = new RequestedArgs(new Request(std::move(uri), new Headers(std::move(headers))));
    // The program's handler runs inside this call, so a response has to be put before the handler
    // returns.
    WebResourceRequested.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
    // The runtime reads the answer once the handler has returned, as the page asks for it.
    later.post([args, then = std::move(then)] {
        // The pointer is null when the program gave no response, or one that this library did not
        // make.
        then(args->response());
        // Comes after the callback, since it releases the reference the event holds. A callback
        // must take what it needs from the response and not keep the pointer.
        args->drop_response();
    });
}

void scenario_after_page();

void WebView::navigate(const std::wstring& uri, bool first) {
    if (starting_cancelled(uri)) return;
    // Started and not yet loaded: the document's request never comes.
    if (first && close_at("loading")) return later.hold([] {});
    request(uri, {}, [this, first](Response* response) {
        Line("document").add("status", response ? response->status() : 0);
        if (scenario() == "navigation-fails" && first) {
            complete_navigation(false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
            return;
        }
        complete_navigation(response && response->status() == 200, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        if (first) later.post(scenario_after_page);
    });
}

// ---- The scenarios, once the page is up -----------------------------------------------------------

void close_program() {
    log_call("closing the program");
    // Posted as a click on the close box would be, so the program handles it from its own loop
    // once the current step has ended.
    PostMessageW(the_controller->parent(), WM_CLOSE, 0, 0);
}

std::string read_file(const char* path) {
    std::string text;
    // A null path and a file that cannot be opened both give an empty text. For the "requests"
    // scenario that means no lines, and the program is closed at once.
    if (FILE* file = path ? std::fopen(path, "rb") : nullptr) {
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, read);
        std::fclose(file);
    }
    return text;
}

// Each listed request in turn, its answer logged and its body written to the bodies folder.
void next_request(std::vector<std::string> lines, std::size_t index) {
    // Checked first, so an empty list is valid. Each answer posts the next index, and after the
    // last one the index equals the size.
    if (index == lines.size()) return close_program();
    const std::string& line = lines[index];
    // A line of an address, a tab and "bytes=0-99" is split at the tab, and the second part
    // becomes the Range header. Without a tab, find gives npos, substr(0, npos) takes the whole
    // line and no header is sent.
    const std::size_t tab = line.find('\t');
    std::map<std::wstring, std::wstring> headers;
    if (tab != std::string::npos) headers[L"Range"] = wide(line.substr(tab + 1));
    const std::wstring uri = wide(line.substr(0, tab));
    // The address and the header were copied out beforehand because the list itself moves into the
    // callback here.
    the_controller->view()->request(uri, headers, [lines = std::move(lines), index, uri](Response* response) {
        Line answer("answer");
        answer.add("index", static_cast<long long>(index)).add("uri", uri.c_str());
        if (response) {
            // Read inside the callback, because the response is let go as soon as the callback
            // returns.
            const std::string body = response->body();
            const std::string file =
                std::string(std::getenv("KELVARA_STANDIN_BODIES")) + "\\" + std::to_string(index) + ".bin";
            // Binary mode keeps the bytes as they came; text mode would turn each line feed into a
            // carriage return and a line feed. Files are numbered from 0, like the index in the
            // log.
            if (FILE* out = std::fopen(file.c_str(), "wb")) {
                std::fwrite(body.data(), 1, body.size(), out);
                std::fclose(out);
            }
            answer.add("status", response->status())
                .add("reason", response->reason().c_str())
                .add("headers", response->headers().c_str())
                .add("bytes", static_cast<long long>(body.size()));
        }
        // Going through the queue lets this answer be logged and its response released before the
        // next request starts, and keeps a long list from nesting ever deeper calls.
        later.post([lines, index] { next_request(lines, index + 1); });
    });
}

// A top-level window of someone else's, to take the activation away from the program.
HWND other_window() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = Later::module();
    window_class.lpszClassName = L"kelvara-standin-other";
    RegisterClassExW(&window_class);
    // The window belongs to this same process and thread, so the program's loop serves its
    // messages as well.
    HWND window = CreateWindowExW(0, window_class.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  10, 10, 300, 200, nullptr, nullptr, Later::module(), nullptr);
    SetForegroundWindow(window);
    return window;
}

void log_placement(const char* step, HWND other) {
    HWND parent = the_controller->parent();
    RECT window{};
    GetWindowRect(parent, &window);
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement requires the length to be set beforehand.
    placement.length = sizeof placement;
    GetWindowPlacement(parent, &placement);
    // Two rectangles are logged because they differ for a minimised window: the first is where it
    // is now, the second is where restoring would put it. With no other window given, otherActive
    // is false.
    Line("placement")
        .add("step", step)
        .rect("window", window)
        .rect("restored", placement.rcNormalPosition)
        .flag("minimized", IsIconic(parent))
        .flag("programActive", GetForegroundWindow() == parent)
        .flag("otherActive", other && GetForegroundWindow() == other);
}

void placement_scenario() {
    HWND parent = the_controller->parent();
    log_placement("start", nullptr);
    // Resized by someone: the view follows the client area.
    SetWindowPos(parent, nullptr, 100, 100, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    // SetWindowPos and SendMessageW return once the program's window procedure has handled the
    // message, so each entry shows the result of the step just before it.
    log_placement("resized", nullptr);
    // The user has switched to another program when the display or the scale changes.
    HWND other = other_window();
    // The message carries the colour depth in wparam and the screen's width and height in lparam.
    // The real metrics are sent, so the size announced agrees with what the program can measure
    // itself.
    SendMessageW(parent, WM_DISPLAYCHANGE, 32,
                 MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    log_placement("display changed", other);
    // Returns the window to the same place and size as before, so the next entry shows the effect
    // of the scale change alone.
    SetWindowPos(parent, nullptr, 100, 100, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    // Matches the scale sent with it: 144 dpi is 1.5 times the usual 96, and 640 by 480 grows to
    // 960 by 720. The pointer to this local is valid because SendMessageW waits for the program.
    RECT suggested{0, 0, 960, 720};
    SendMessageW(parent, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    log_placement("scale changed", other);
    // Minimised when the display changes: restoring brings it back over the whole monitor.
    ShowWindow(parent, SW_SHOWMINNOACTIVE);
    SendMessageW(parent, WM_DISPLAYCHANGE, 32,
                 MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    log_placement("display changed while minimised", other);
    ShowWindow(parent, SW_RESTORE);
    log_placement("restored", other);
    DestroyWindow(other);
    close_program();
}

void focus_scenario() {
    // Another window takes the activation, then the program's window gets it back.
    HWND other = other_window();
    Line("focus").add("step", "another window active");
    // The pause leaves the loop running, so the program can handle the loss of activation before
    // it gets the activation back.
    later.after(300, [other] {
        SetForegroundWindow(the_controller->parent());
        DestroyWindow(other);
        Line("focus").add("step", "program active again");
        // The test types a key now, and ends the program with Alt+F4.
    });
}

// The window and the view as the user would find them: minimised or not, the page drawn or not, the keys
// going to the page or not.
void log_view(const char* step) {
    HWND parent = the_controller->parent();
    HWND view = the_controller->window();
    // The view's own style bit is read because IsWindowVisible would also take the parent's state
    // into account. GetFocus answers for the calling thread, which here is the one that owns both
    // windows.
    Line("view")
        .add("step", step)
        .flag("minimized", IsIconic(parent))
        .flag("viewVisible", GetWindowLongPtrW(view, GWL_STYLE) & WS_VISIBLE)
        .flag("viewFocused", GetFocus() == view);
}

// The minimise box or the taskbar button, and then the taskbar button again: the system commands they
// send, posted, so each goes through the program's loop and window procedure as a click would.
void restore_scenario() {
    // Both this command and the step after it are posted to the same thread, so the program has
    // handled the restore by the time the view is logged.
    PostMessageW(the_controller->parent(), WM_SYSCOMMAND, SC_RESTORE, 0);
    later.post([] {
        log_view("restored");
        // The test types a key now, and ends the program with Alt+F4.
    });
}

void minimise_scenario() {
    log_view("start");
    // With "minimise-at-start" the window is already minimised, and the run goes straight on to
    // restoring it.
    if (IsIconic(the_controller->parent())) return restore_scenario();
    PostMessageW(the_controller->parent(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    later.post([] {
        log_view("minimised");
        restore_scenario();
    });
}

// The listed requests, one after the other.
void requests_scenario() {
    std::vector<std::string> lines;
    const std::string text = read_file(std::getenv("KELVARA_STANDIN_REQUESTS"));
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    next_request(std::move(lines), 0);
}

// A resize and the keyboard given to the window again, with the view's calls for them failing.
void calls_fail_scenario() {
    fail_calls = true;
    SetWindowPos(the_controller->parent(), nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetFocus(the_controller->parent());
    close_program();
}

void scenario_after_page() {
    page_is_up = true;
    const std::string name = scenario();
    Line("page up").add("scenario", name);
    WebView* view = the_controller->view();
    if (name == "requests") {
        requests_scenario();
    } else if (name == "policies") {
        for (const wchar_t* uri : {L"http://kelvara.localhost/exist.mp4", L"https://example.com/",
                                   L"http://kelvara.localhost.example/", L"file:///C:/windows/win.ini"}) {
            if (!view->starting_cancelled(uri)) Line("navigation allowed").add("uri", uri);
        }
        view->new_window(L"http://kelvara.localhost/");
        view->download();
        close_program();
    } else if (name == "browser-exited" || name == "render-exited" || name == "gpu-exited" ||
               name == "utility-exited") {
        const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds = {
            {"browser-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
            {"render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
            {"gpu-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
            {"utility-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
        };
        view->process_failed(kinds.at(name));
        // A program still running after a helper process went is ended by the test's close.
        later.after(500, close_program);
    } else if (name == "response-fails") {
        view->request(L"http://kelvara.localhost/exist.mp4", {}, [](Response*) {});
    } else if (name == "placement") {
        placement_scenario();
    } else if (name == "focus") {
        focus_scenario();
    } else if (name == "minimise" || name == "minimise-at-start") {
        minimise_scenario();
    } else if (name == "close-at-running") {
        close_at("running");
    } else if (name == "close-at-minimised") {
        PostMessageW(the_controller->parent(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        later.post([] {
            log_view("minimised");
            close_at("minimised");
        });
    } else if (name == "calls-fail") {
        calls_fail_scenario();
    } else if (name == "stay") {
        // The program runs until the test ends it.
    } else {
        close_program();
    }
}

// What is left when the library goes: every object back to the stand-in's own reference, no handler
// still subscribed, the controller closed.
void report_end(bool unloading) {
    std::string objects = "[";
    for (const Tracked* object : tracked()) {
        // A length above 1 means an entry already follows the opening bracket, so a comma is due.
        // An object the program has fully given back reads as its kind with "references":1.
        if (objects.size() > 1) objects += ",";
        objects +=
            "{\"kind\":" + quoted(object->kind) + ",\"references\":" + std::to_string(object->references()) + "}";
    }
    objects += "]";
    // The array is built first and passed to raw, because add would quote it as a string. A run
    // that ended before a controller was made reports zero subscriptions.
    Line end("end");
    end.flag("unloading", unloading)
        .raw("objects", objects)
        .add("pending", static_cast<long long>(later.pending()))
        .flag("controllerMade", the_controller != nullptr)
        .flag("controllerClosed", the_controller && the_controller->closed())
        .add("subscriptions", static_cast<long long>(the_controller ? the_controller->view()->subscriptions() : 0));
}

}  // namespace
}  // namespace kelvara::standin

using namespace kelvara::standin;

// clang-format off: Debian 12's and Debian 13's clang-format break these exported declarations differently.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
    // clang-format on
    Line("GetAvailableCoreWebView2BrowserVersionString").add("browserFolder", browser_folder);
    if (!version) return E_POINTER;
    *version = nullptr;
    if (scenario() == "no-runtime") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The program has a window and no view yet; the environment it asks for next never comes.
    if (close_at("start")) hold_environment = true;
    if (scenario() == "preview-channel") return give_string(L"145.0.3800.12 canary", version);
    return give_string(L"145.0.3800.70", version);
}

// clang-format off
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // clang-format on
    Line line("CreateCoreWebView2EnvironmentWithOptions");
    line.add("browserFolder", browser_folder).add("userDataFolder", user_data_folder);
    wchar_t* local = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local)))
        line.add("localAppData", local);
    CoTaskMemFree(local);
    APTTYPE apartment{};
    APTTYPEQUALIFIER qualifier{};
    if (SUCCEEDED(CoGetApartmentType(&apartment, &qualifier)))
        line.add("apartment", apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA ? "single-threaded" : "other");
    if (options) {
        LPWSTR arguments = nullptr;
        if (SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments))) line.add("arguments", arguments);
        CoTaskMemFree(arguments);
    }
    if (!handler) return E_POINTER;

    const std::string name = scenario();
    if (name == "environment-refused") return E_ACCESSDENIED;
    if (name == "environment-missing") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    later.start();
    auto complete = [held = Held(handler), name]() {
        if (name == "environment-fails") {
            held.get()->Invoke(E_FAIL, nullptr);
        } else if (name == "environment-none") {
            held.get()->Invoke(S_OK, nullptr);
        } else {
            the_environment = new Environment();
            held.get()->Invoke(S_OK, the_environment);
        }
    };
    // Slow: long enough for the user to close the window first.
    if (name == "slow-environment")
        later.after(4000, std::move(complete));
    else if (hold_environment || close_at("creating-environment"))
        later.hold(std::move(complete));
    else
        later.post(std::move(complete));
    return S_OK;
}

// What the program writes to the debugger's output, seen as the system raises it for a debugger: first the
// wide text, then (with no debugger to take it) the same as ANSI. Either may come, or both; the tests take
// each text once.
LONG CALLBACK debug_output(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    constexpr DWORD wide_output = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C
    if ((record.ExceptionCode == DBG_PRINTEXCEPTION_C || record.ExceptionCode == wide_output) &&
        record.NumberParameters >= 2 && record.ExceptionInformation[1] != 0) {
        const std::size_t length = record.ExceptionInformation[0];  // the terminating zero included
        std::string text;
        if (record.ExceptionCode == wide_output)
            text = utf8(std::wstring_view(reinterpret_cast<const wchar_t*>(record.ExceptionInformation[1]),
                                          length ? length - 1 : 0));
        else
            text.assign(reinterpret_cast<const char*>(record.ExceptionInformation[1]), length ? length - 1 : 0);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        Line("debug output").add("text", text);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void* debug_output_handler = nullptr;

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) debug_output_handler = AddVectoredExceptionHandler(1, debug_output);
    if (reason == DLL_PROCESS_DETACH) {
        if (debug_output_handler) RemoveVectoredExceptionHandler(debug_output_handler);
        const bool unloading = reserved == nullptr;
        report_end(unloading);
        // Unloaded by the program while it still runs: nothing of the library may run afterwards, and
        // the handlers still held go back to the program.
        if (unloading) later.stop();
    }
    return TRUE;
}
