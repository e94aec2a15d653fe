// The stand-in runtime's objects: environment, controller, web view, settings, event arguments,
// web resource requests and responses. Everything a host is told (completion handlers, events)
// reaches it later, through the message loop of the thread that made the environment, as the
// real runtime does it.
#include "standin/standin.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/webview2/com.h"
#include "standin/page_events.h"
#include "standin/process_events.h"
#include "standin/refusals.h"
#include "standin/strings.h"
#include "standin_stubs.h"

namespace standin {

using shell::webview2::ComObject;
using shell::webview2::ComPtr;
using shell::webview2::make;

namespace {

std::atomic<long> liveObjects{0};

// Counts the stand-in's objects for DllCanUnloadNow.
struct Live {
  Live() { ++liveObjects; }
  ~Live() { --liveObjects; }
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;
};

std::wstring environmentValue(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
  if (length == 0 || length >= 32768) return {};
  return std::wstring(buffer, length);
}

// The record: one line for each thing the host did, appended and closed at once, so that a test
// reads it while the host runs. MORVEX_STANDIN_RECORD names it; without it nothing is written.
class Record {
 public:
  static Record& get() {
    static Record record;
    return record;
  }
  void line(const std::string& text) {
    if (path.empty()) return;
    std::lock_guard lock(mutex);
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    if (FILE* file = ::_wfopen(path.c_str(), L"ab")) {
      std::fprintf(file, "%s\n", escaped.c_str());
      std::fclose(file);
    }
  }
  // Writes `content` into a file beside the record and gives its path.
  std::string keep(const std::string& content) {
    if (path.empty()) return "";
    std::lock_guard lock(mutex);
    const std::wstring name = path + L"." + std::to_wstring(++kept) + L".body";
    if (FILE* file = ::_wfopen(name.c_str(), L"wb")) {
      std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
    }
    return utf8(name.c_str());
  }

 private:
  Record() : path(environmentValue(L"MORVEX_STANDIN_RECORD")) {}
  std::wstring path;
  std::mutex mutex;
  int kept = 0;
};

void record(const std::string& text) { Record::get().line(text); }

// Runs work on the thread that made the environment, from its message loop.
class Tasks {
 public:
  Tasks() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&liveObjects), &module);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Tasks::procedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = L"morvex.standin.tasks";
    ::RegisterClassW(&windowClass);
    window = ::CreateWindowExW(0, L"morvex.standin.tasks", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, module, nullptr);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Tasks() { ::DestroyWindow(window); }
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // From any thread.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(task));
    }
    ::PostMessageW(window, WM_APP, 0, 0);
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_APP) {
      auto* self = reinterpret_cast<Tasks*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self != nullptr) self->runOne();
      return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
  }
  void runOne() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) return;
      task = std::move(queue.front());
      queue.pop_front();
    }
    task();
  }

  HWND window = nullptr;
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  Live live;  // the loader asks DllCanUnloadNow as soon as the environment is asked for
};

// Handlers of one event, each under its token.
template <class Handler>
class Event {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++next;
    handlers.emplace_back(token->value, handler);
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  template <class... Args>
  void raise(Args... args) {
    auto copy = handlers;  // a handler may remove itself
    for (auto& entry : copy) entry.second->Invoke(args...);
  }
  bool empty() const { return handlers.empty(); }

 private:
  std::vector<std::pair<INT64, ComPtr<Handler>>> handlers;
  INT64 next = 0;
};

// A filter of AddWebResourceRequestedFilter: a wildcard pattern ('*' stands for any text) and
// the context it takes (ALL: every one).
struct Filter {
  std::wstring pattern;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  bool takes(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT of) const {
    return (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || context == of) &&
           (::PathMatchSpecW(uri.c_str(), pattern.c_str()) != FALSE || pattern == L"*");
  }
};

// The contexts a script's request may name (`request URI CONTEXT`).
bool contextNamed(const std::string& name, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> names = {
      {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
  };
  const auto found = names.find(name);
  if (found == names.end()) return false;
  *context = found->second;
  return true;
}

// --- headers, requests, responses -------------------------------------------------------------

using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

class ResponseHeaders : public ComObject<ICoreWebView2HttpResponseHeaders> {
 public:
  Headers headers;

  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (name == nullptr || value == nullptr) return E_INVALIDARG;
    headers.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (contains == nullptr) return E_POINTER;
    *contains = find(name) != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const std::wstring* found = find(name);
    if (found == nullptr) return E_INVALIDARG;
    return taskString(*found, value);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                       ICoreWebView2HttpHeadersCollectionIterator**) override {
    return noted("ICoreWebView2HttpResponseHeaders::GetHeaders", E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
    return noted("ICoreWebView2HttpResponseHeaders::GetIterator", E_NOTIMPL);
  }

 private:
  const std::wstring* find(LPCWSTR name) const {
    if (name == nullptr) return nullptr;
    for (const auto& [key, value] : headers)
      if (::lstrcmpiW(key.c_str(), name) == 0) return &value;
    return nullptr;
  }
  Live live;
};

class RequestHeaders : public ComObject<ICoreWebView2HttpRequestHeaders> {
 public:
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                       ICoreWebView2HttpHeadersCollectionIterator**) override {
    return noted("ICoreWebView2HttpRequestHeaders::GetHeaders", E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL* contains) override {
    if (contains == nullptr) return E_POINTER;
    *contains = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
    return noted("ICoreWebView2HttpRequestHeaders::GetIterator", E_NOTIMPL);
  }

 private:
  Live live;
};

class Request : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return taskString(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR value) override {
    uri = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return taskString(method, out); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    if (out == nullptr) return E_POINTER;
    return headers.CopyTo(out);
  }

  std::wstring uri;
  std::wstring method = L"GET";

 private:
  ComPtr<ICoreWebView2HttpRequestHeaders> headers = make<RequestHeaders>();
  Live live;
};

class Response : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason)
      : content(content), status(status), reason(std::move(reason)) {}

  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    if (out == nullptr) return E_POINTER;
    *out = content.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* value) override {
    content = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override {
    if (out == nullptr) return E_POINTER;
    return headers.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
    if (out == nullptr) return E_POINTER;
    *out = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override {
    status = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override {
    return taskString(reason, out);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR value) override {
    reason = value ? value : L"";
    return S_OK;
  }

  // Whether the answer keeps itself out of every frame, as the runtime reads its headers: a
  // Content-Security-Policy with frame-ancestors 'none', or X-Frame-Options DENY.
  bool forbidsFrames() const {
    for (const auto& [name, value] : headers->headers) {
      std::wstring lower = value;
      for (auto& c : lower) c = static_cast<wchar_t>(::towlower(c));
      if (::lstrcmpiW(name.c_str(), L"Content-Security-Policy") == 0 &&
          lower.find(L"frame-ancestors 'none'") != std::wstring::npos)
        return true;
      if (::lstrcmpiW(name.c_str(), L"X-Frame-Options") == 0 && lower == L"deny") return true;
    }
    return false;
  }

  // What the page would receive: the status line, the headers and the body.
  void write(const std::wstring& uri) {
    record("response " + utf8(uri.c_str()) + " " + std::to_string(status) + " " +
           utf8(reason.c_str()));
    for (const auto& [name, value] : headers->headers)
      record("header " + utf8(name.c_str()) + ": " + utf8(value.c_str()));
    std::string body;
    if (content) {
      char buffer[65536];
      ULONG read = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
        body.append(buffer, read);
    }
    record("body " + std::to_string(body.size()) + " " + Record::get().keep(body));
  }

  ComPtr<IStream> content;
  int status;
  std::wstring reason;
  ComPtr<ResponseHeaders> headers = make<ResponseHeaders>();

 private:
  Live live;
};

// --- event arguments ---------------------------------------------------------------------------

class Deferral : public ComObject<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> done) : done(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!done) return E_UNEXPECTED;
    auto call = std::move(done);
    done = nullptr;
    call();
    return S_OK;
  }

 private:
  std::function<void()> done;
  Live live;
};

class WebResourceRequestedArgs : public ComObject<StubICoreWebView2WebResourceRequestedEventArgs2> {
 public:
  WebResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request(make<Request>(std::move(uri))), context(context) {}

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (out == nullptr) return E_POINTER;
    return request.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    if (out == nullptr) return E_POINTER;
    *out = response.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (out == nullptr) return E_POINTER;
    ++deferrals;
    ComPtr<WebResourceRequestedArgs> self(this);
    auto deferral = make<Deferral>([self] { self->settle(); });
    return deferral.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    if (out == nullptr) return E_POINTER;
    *out = context;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) override {
    if (out == nullptr) return E_POINTER;
    *out = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    return S_OK;
  }

  // After the handlers ran: the answer is written now, or when the last deferral completes.
  void handled() { settle(); }

  ComPtr<Request> request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // Once answered, with the answer (none: the host gave none).
  std::function<void(Response*)> afterAnswer;

 private:
  // One call for the handlers' return and one for each deferral's completion.
  void settle() {
    if (deferrals-- > 0 || answered) return;
    answered = true;
    // Responses are the stand-in's own: CreateWebResourceResponse made them.
    auto* answer = static_cast<Response*>(response.Get());
    if (answer)
      answer->write(request->uri);
    else
      record("response " + utf8(request->uri.c_str()) + " none");
    if (afterAnswer) afterAnswer(answer);
  }

  int deferrals = 0;
  bool answered = false;
  Live live;
};

class NavigationCompletedArgs : public ComObject<StubICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(
      bool success, UINT64 id,
      COREWEBVIEW2_WEB_ERROR_STATUS failure = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
      int httpStatus = 0)
      : success(success), id(id), failure(failure), httpStatus(httpStatus) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = success;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    if (out == nullptr) return E_POINTER;
    *out = success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : failure;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    if (out == nullptr) return E_POINTER;
    *out = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* out) override {
    if (out == nullptr) return E_POINTER;
    *out = success ? 200 : httpStatus;
    return S_OK;
  }

 private:
  bool success;
  UINT64 id;
  COREWEBVIEW2_WEB_ERROR_STATUS failure;
  int httpStatus;
  Live live;
};

class WebMessageArgs : public ComObject<StubICoreWebView2WebMessageReceivedEventArgs2> {
 public:
  WebMessageArgs(std::wstring source, std::wstring json)
      : source(std::move(source)), json(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return taskString(source, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return taskString(json, out);
  }
  // Only a JSON string is a string message; its escapes are kept simple (\" and \\).
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (json.size() < 2 || json.front() != L'"' || json.back() != L'"') return E_INVALIDARG;
    std::wstring text;
    for (size_t i = 1; i + 1 < json.size(); ++i) {
      if (json[i] == L'\\' && i + 2 < json.size()) ++i;
      text += json[i];
    }
    return taskString(text, out);
  }

 private:
  std::wstring source;
  std::wstring json;
  Live live;
};

// --- settings ----------------------------------------------------------------------------------

class Settings : public ComObject<StubICoreWebView2Settings9> {
 public:
#define STANDIN_FLAG(Name)                                           \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override {         \
    if (out == nullptr) return E_POINTER;                            \
    auto found = flags.find(#Name);                                  \
    *out = found == flags.end() ? TRUE : found->second;              \
    return S_OK;                                                     \
  }                                                                  \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {        \
    flags[#Name] = value;                                            \
    record(std::string("setting " #Name " ") + (value ? "1" : "0")); \
    return S_OK;                                                     \
  }
  STANDIN_FLAG(IsScriptEnabled)
  STANDIN_FLAG(IsWebMessageEnabled)
  STANDIN_FLAG(AreDefaultScriptDialogsEnabled)
  STANDIN_FLAG(IsStatusBarEnabled)
  STANDIN_FLAG(AreDevToolsEnabled)
  STANDIN_FLAG(AreDefaultContextMenusEnabled)
  STANDIN_FLAG(AreHostObjectsAllowed)
  STANDIN_FLAG(IsZoomControlEnabled)
  STANDIN_FLAG(IsBuiltInErrorPageEnabled)
  STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled)
  STANDIN_FLAG(IsPasswordAutosaveEnabled)
  STANDIN_FLAG(IsGeneralAutofillEnabled)
  STANDIN_FLAG(IsPinchZoomEnabled)
  STANDIN_FLAG(IsSwipeNavigationEnabled)
  STANDIN_FLAG(IsReputationCheckingRequired)
  STANDIN_FLAG(IsNonClientRegionSupportEnabled)
#undef STANDIN_FLAG
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
    return taskString(userAgent, out);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    userAgent = value ? value : L"";
    record("setting UserAgent " + utf8(userAgent.c_str()));
    return S_OK;
  }

 protected:
  void* queryMore(REFIID iid) override {
    ICoreWebView2Settings9* self = this;
    if (iid == __uuidof(ICoreWebView2Settings) || iid == __uuidof(ICoreWebView2Settings2) ||
        iid == __uuidof(ICoreWebView2Settings3) || iid == __uuidof(ICoreWebView2Settings4) ||
        iid == __uuidof(ICoreWebView2Settings5) || iid == __uuidof(ICoreWebView2Settings6) ||
        iid == __uuidof(ICoreWebView2Settings7) || iid == __uuidof(ICoreWebView2Settings8))
      return self;
    return nullptr;
  }

 private:
  std::map<std::string, BOOL> flags;
  std::wstring userAgent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/131.0.2903.40";
  Live live;
};

// --- the script --------------------------------------------------------------------------------

// The steps of MORVEX_STANDIN_SCRIPT's file, one a line, played once the first navigation has
// completed: `request URI`, `message SOURCE JSON`, `sleep MS`, `await NAME`.
std::vector<std::string> readScript() {
  std::vector<std::string> steps;
  const std::wstring path = environmentValue(L"MORVEX_STANDIN_SCRIPT");
  if (path.empty()) return steps;
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') steps.push_back(line);
  }
  return steps;
}

// The steps left when a lost browser took the web view that played them: the next web view
// plays them from its first load.
std::vector<std::string>& handedOnSteps() {
  static std::vector<std::string> steps;
  return steps;
}

// --- the web view ------------------------------------------------------------------------------

class Environment;

class WebView : public ComObject<StubICoreWebView2_27> {
 public:
  WebView(std::shared_ptr<Tasks> tasks, ComPtr<ICoreWebView2Environment> environment)
      : tasks(std::move(tasks)), environment(std::move(environment)) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (out == nullptr) return E_POINTER;
    return settings.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return taskString(source, out); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (uri == nullptr) return E_INVALIDARG;
    record("navigate " + utf8(uri));
    source = uri;
    const UINT64 id = ++navigations;
    ComPtr<WebView> self(this);
    tasks->post([self, target = std::wstring(uri), id] { self->load(target, id); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    record("navigate-to-string " + std::to_string(html ? ::lstrlenW(html) : 0));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override {
    return navigationCompleted.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigationCompleted.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return webResourceRequested.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return webResourceRequested.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return webMessageReceived.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return webMessageReceived.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (uri == nullptr) return E_INVALIDARG;
    record("filter " + utf8(uri) + " " + std::to_string(context));
    filters.push_back({uri, context});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (uri == nullptr) return E_INVALIDARG;
    record("filter-removed " + utf8(uri) + " " + std::to_string(context));
    std::erase_if(filters, [&](const Filter& filter) {
      return filter.pattern == uri && filter.context == context;
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    if (uri == nullptr) return E_INVALIDARG;
    record("filter " + utf8(uri) + " " + std::to_string(context) + " kinds " +
           std::to_string(kinds));
    filters.push_back({uri, context});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (script == nullptr) return E_INVALIDARG;
    if (refuses("AddScriptToExecuteOnDocumentCreated")) {
      record("refused AddScriptToExecuteOnDocumentCreated");
      return E_ACCESSDENIED;
    }
    const std::wstring id = L"script" + std::to_wstring(++scripts);
    record("script-added " + utf8(id.c_str()) + " " + std::to_string(::lstrlenW(script)) + " " +
           Record::get().keep(utf8(script)));
    if (handler != nullptr) {
      ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
      tasks->post([keep, id] { keep->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    record("script-removed " + utf8(id));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (script == nullptr) return E_INVALIDARG;
    record("executed " + utf8(script));
    if (handler != nullptr) {
      ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> keep(handler);
      tasks->post([keep] { keep->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (json == nullptr) return E_INVALIDARG;
    record("posted-json " + utf8(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (text == nullptr) return E_INVALIDARG;
    record("posted-string " + utf8(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override { return taskString(L"", out); }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* out) override { return get_CanGoBack(out); }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** out) override {
    if (out == nullptr) return E_POINTER;
    return environment.CopyTo(out);
  }

  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                         EventRegistrationToken* token) override {
    return process.addNavigationStarting(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return process.removeNavigationStarting(token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return process.addProcessFailed(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return process.removeProcessFailed(token);
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
    return process.profile(out);
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record("reload " + utf8(source.c_str()));
    const UINT64 id = ++navigations;
    ComPtr<WebView> self(this);
    tasks->post([self, target = source, id] { self->load(target, id); });
    return S_OK;
  }

  STANDIN_PAGE_EVENT_METHODS(pageEvents)

  HWND parent = nullptr;  // the controller's window

  void close() {
    record("webview-closed");
    closed = true;
  }

 protected:
  void* queryMore(REFIID iid) override;

 private:
  // What the runtime does for a navigation: the request goes through the filters, then the
  // navigation completes; the script starts after the first one.
  // A navigation fails where the script's `fail` lines say so (process_events.cpp).
  // A request the script's `redirect` lines name is answered with a redirect: the navigation
  // goes on at its target (a NavigationStarting with IsRedirected, the target's request, a GET).
  void load(const std::wstring& uri, UINT64 id, const std::wstring& method = L"GET",
            bool byPage = false, bool redirected = false) {
    if (closed) return;
    process.navigationStarting(this, uri, id, byPage, redirected);
    ComPtr<WebView> self(this);
    deliverRequest(
        uri,
        [self, id, uri, byPage](Response*) {
          if (self->closed) return;
          if (const std::wstring to = PageProcess::redirectOf(uri); !to.empty()) {
            record("redirected " + utf8(uri.c_str()) + " " + utf8(to.c_str()));
            self->source = to;
            self->tasks->post([self, to, id, byPage] { self->load(to, id, L"GET", byPage, true); });
            return;
          }
          COREWEBVIEW2_WEB_ERROR_STATUS failure = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
          int httpStatus = 0;
          const bool failed = PageProcess::fails(uri, &failure, &httpStatus);
          // Whether the host's window was shown before the page loaded.
          record("navigation-completed " + std::to_string(id) + " window-visible " +
                 (self->parent && ::IsWindowVisible(self->parent) ? "1" : "0") +
                 (failed ? " failed " + std::to_string(failure) : std::string()) +
                 (httpStatus ? " http " + std::to_string(httpStatus) : std::string()));
          auto args = make<NavigationCompletedArgs>(!failed, id, failure, httpStatus);
          self->navigationCompleted.raise(static_cast<ICoreWebView2*>(self.Get()), args.Get());
          // The script is played once in the process, from the first web view's first load;
          // what a lost browser left of it, from the next one's.
          static bool scriptStartedInProcess = false;
          if (!self->scriptStarted && (!scriptStartedInProcess || !handedOnSteps().empty())) {
            self->steps =
                scriptStartedInProcess ? std::exchange(handedOnSteps(), {}) : readScript();
            scriptStartedInProcess = true;
            self->scriptStarted = true;
            self->tasks->post([self] { self->playNext(); });
          }
        },
        method);
  }

  // Raises WebResourceRequested when a filter takes `uri` in `context`, and calls `then` once
  // answered, with the answer (none: unfiltered, or the host gave none).
  void deliverRequest(
      const std::wstring& uri, std::function<void(Response*)> then,
      const std::wstring& method = L"GET",
      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) {
    const std::string how = method == L"GET" ? "" : " method " + utf8(method.c_str());
    bool filtered = false;
    for (const Filter& filter : filters) filtered = filtered || filter.takes(uri, context);
    if (!filtered || webResourceRequested.empty()) {
      record("request " + utf8(uri.c_str()) + how + " unfiltered");
      then(nullptr);
      return;
    }
    record("request " + utf8(uri.c_str()) + how);
    auto args = make<WebResourceRequestedArgs>(uri, context);
    args->request->method = method;
    args->afterAnswer = std::move(then);
    webResourceRequested.raise(
        static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.Get()));
    args->handled();
  }

  void playNext() {
    if (closed) return;
    if (next >= steps.size()) {
      record("script-done");
      return;
    }
    const std::string step = steps[next++];
    record("step " + step);
    const size_t space = step.find(' ');
    const std::string verb = step.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : step.substr(space + 1);
    ComPtr<WebView> self(this);
    auto continueLater = [self] { self->tasks->post([self] { self->playNext(); }); };
    if (verb == "request") {
      // request URI [CONTEXT]: a document unless named otherwise.
      const size_t split = rest.find(' ');
      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
      if (split != std::string::npos && !contextNamed(rest.substr(split + 1), &context))
        record("step-unknown context " + rest.substr(split + 1));
      deliverRequest(
          wide(rest.substr(0, split)), [continueLater](Response*) { continueLater(); }, L"GET",
          context);
    } else if (verb == "frame") {
      // frame URI: a page's frame asks for the document at URI. The runtime shows it there
      // unless its answer forbids frames.
      deliverRequest(wide(rest), [rest, continueLater](Response* answer) {
        record("frame " + rest + " shown " + (answer && !answer->forbidsFrames() ? "1" : "0"));
        continueLater();
      });
    } else if (verb == "message") {
      const size_t split = rest.find(' ');
      auto args =
          make<WebMessageArgs>(wide(rest.substr(0, split)),
                               wide(split == std::string::npos ? "" : rest.substr(split + 1)));
      webMessageReceived.raise(static_cast<ICoreWebView2*>(this),
                               static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.Get()));
      continueLater();
    } else if (verb == "page-navigate") {
      // The page's own navigation (a link, a form): `page-navigate URI [METHOD]`.
      const size_t split = rest.find(' ');
      source = wide(rest.substr(0, split));
      load(source, ++navigations,
           split == std::string::npos ? L"GET" : wide(rest.substr(split + 1)), true);
      continueLater();
    } else if (verb == "crash" && rest == "browser") {
      // The browser goes with every web view of it: the next one plays the rest.
      handedOnSteps().assign(steps.begin() + static_cast<std::ptrdiff_t>(next), steps.end());
      next = steps.size();
      process.play(this, verb, rest);
    } else if (process.play(this, verb, rest)) {
      continueLater();
    } else if (pageEvents.play(this, verb, rest, continueLater)) {
    } else if (verb == "menu") {
      recordMenu(0, continueLater);
    } else if (verb == "sleep") {
      waitThen(nullptr, std::atoi(rest.c_str()), continueLater);
    } else if (verb == "await") {
      // A manual-reset event the test sets; made here if the test has not made it yet.
      HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, wide("morvex-standin-" + rest).c_str());
      waitThen(event, INFINITE, continueLater);
    } else {
      record("step-unknown " + step);
      continueLater();
    }
  }

  // Writes the rows of this process's open popup menu (`menu-row ID TEXT`, `menu-row
  // separator`), looking again every 50 ms for up to 10 s until one is open. Runs in the
  // process, as menus cannot be read from another process under Wine.
  void recordMenu(int tries, std::function<void()> then) {
    HWND popup = nullptr;
    while ((popup = ::FindWindowExW(nullptr, popup, L"#32768", nullptr)) != nullptr) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(popup, &process);
      if (process == ::GetCurrentProcessId() && ::IsWindowVisible(popup)) break;
    }
    if (popup == nullptr) {
      if (tries >= 200) {
        record("menu none");
        then();
        return;
      }
      ComPtr<WebView> self(this);
      waitThen(nullptr, 50, [self, tries, then] {
        self->tasks->post([self, tries, then] { self->recordMenu(tries + 1, then); });
      });
      return;
    }
    HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    const int count = menu ? ::GetMenuItemCount(menu) : -1;
    record("menu " + std::to_string(count));
    for (int i = 0; i < count; ++i) {
      wchar_t text[256] = L"";
      MENUITEMINFOW item{};
      item.cbSize = sizeof item;
      item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
      item.dwTypeData = text;
      item.cch = 255;
      if (!::GetMenuItemInfoW(menu, i, TRUE, &item)) {
        record("menu-row unreadable");
      } else if (item.fType & MFT_SEPARATOR) {
        record("menu-row separator");
      } else {
        record("menu-row " + std::to_string(item.wID) + " " + utf8(text));
      }
    }
    then();
  }

  // Calls `then` on the thread pool when `event` is set or `milliseconds` passed.
  static void waitThen(HANDLE event, DWORD milliseconds, std::function<void()> then) {
    struct Wait {
      std::function<void()> then;
      HANDLE event;
      HANDLE wait = nullptr;
    };
    auto* wait = new Wait{std::move(then), event};
    HANDLE waited = event ? event : ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) wait->event = waited;
    ::RegisterWaitForSingleObject(
        &wait->wait, waited,
        [](void* context, BOOLEAN) {
          auto* done = static_cast<Wait*>(context);
          done->then();
          // The wait is one-shot (WT_EXECUTEONLYONCE); its handle and event stay until exit.
        },
        wait, milliseconds, WT_EXECUTEONLYONCE);
  }

  std::shared_ptr<Tasks> tasks;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Settings> settings = make<Settings>();
  std::wstring source = L"about:blank";
  std::vector<Filter> filters;
  Event<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
  Event<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested;
  Event<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived;
  PageEvents pageEvents{record};
  UINT64 navigations = 0;
  int scripts = 0;
  bool scriptStarted = false;
  bool closed = false;
  std::vector<std::string> steps;
  size_t next = 0;
  PageProcess process;
  Live live;
};

void* WebView::queryMore(REFIID iid) {
  ICoreWebView2_27* self = this;
  if (iid == __uuidof(ICoreWebView2) || iid == __uuidof(ICoreWebView2_2) ||
      iid == __uuidof(ICoreWebView2_3) || iid == __uuidof(ICoreWebView2_4) ||
      iid == __uuidof(ICoreWebView2_5) || iid == __uuidof(ICoreWebView2_6) ||
      iid == __uuidof(ICoreWebView2_7) || iid == __uuidof(ICoreWebView2_8) ||
      iid == __uuidof(ICoreWebView2_9) || iid == __uuidof(ICoreWebView2_10) ||
      iid == __uuidof(ICoreWebView2_11) || iid == __uuidof(ICoreWebView2_12) ||
      iid == __uuidof(ICoreWebView2_13) || iid == __uuidof(ICoreWebView2_14) ||
      iid == __uuidof(ICoreWebView2_15) || iid == __uuidof(ICoreWebView2_16) ||
      iid == __uuidof(ICoreWebView2_17) || iid == __uuidof(ICoreWebView2_18) ||
      iid == __uuidof(ICoreWebView2_19) || iid == __uuidof(ICoreWebView2_20) ||
      iid == __uuidof(ICoreWebView2_21) || iid == __uuidof(ICoreWebView2_22) ||
      iid == __uuidof(ICoreWebView2_23) || iid == __uuidof(ICoreWebView2_24) ||
      iid == __uuidof(ICoreWebView2_25) || iid == __uuidof(ICoreWebView2_26))
    return self;
  return nullptr;
}

// --- the controller ----------------------------------------------------------------------------

class Controller : public ComObject<StubICoreWebView2Controller4> {
 public:
  Controller(HWND parent, ComPtr<WebView> webView) : parent(parent), webView(std::move(webView)) {
    this->webView->parent = parent;
    ::GetClientRect(parent, &bounds);
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible = value;
    record(std::string("visible ") + (value ? "1" : "0"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
    if (out == nullptr) return E_POINTER;
    *out = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    record("bounds " + std::to_string(value.left) + " " + std::to_string(value.top) + " " +
           std::to_string(value.right) + " " + std::to_string(value.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override {
    if (out == nullptr) return E_POINTER;
    *out = zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override {
    zoom = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT value, double factor) override {
    zoom = factor;
    return put_Bounds(value);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    if (out == nullptr) return E_POINTER;
    *out = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND value) override {
    parent = value;
    webView->parent = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (!closed) {
      closed = true;
      record("controller-closed");
      webView->close();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (out == nullptr) return E_POINTER;
    if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *out = static_cast<ICoreWebView2*>(webView.Get());
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    background = value;
    char text[64];
    std::snprintf(text, sizeof text, "background #%02x%02x%02x alpha %u", value.R, value.G, value.B,
                  value.A);
    record(text);
    return S_OK;
  }

 protected:
  void* queryMore(REFIID iid) override {
    ICoreWebView2Controller4* self = this;
    if (iid == __uuidof(ICoreWebView2Controller) || iid == __uuidof(ICoreWebView2Controller2) ||
        iid == __uuidof(ICoreWebView2Controller3))
      return self;
    return nullptr;
  }

 private:
  HWND parent;
  ComPtr<WebView> webView;
  RECT bounds{};
  BOOL visible = TRUE;
  double zoom = 1.0;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  bool closed = false;
  Live live;
};

// --- the environment ---------------------------------------------------------------------------

class Environment : public ComObject<StubICoreWebView2Environment14> {
 public:
  explicit Environment(std::shared_ptr<Tasks> tasks) : tasks(std::move(tasks)) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    if (!::IsWindow(parent)) return E_INVALIDARG;
    record("controller " + std::to_string(reinterpret_cast<UINT_PTR>(parent)));
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(handler);
    ComPtr<Environment> self(this);
    tasks->post([self, keep, parent] {
      auto webView = make<WebView>(self->tasks, ComPtr<ICoreWebView2Environment>(self.Get()));
      auto controller = make<Controller>(parent, webView);
      keep->Invoke(S_OK, static_cast<ICoreWebView2Controller*>(controller.Get()));
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    if (out == nullptr) return E_POINTER;
    auto response = make<Response>(content, status, reason ? reason : L"");
    // "Name: value" lines, separated by CR LF.
    std::wstring text = headers ? headers : L"";
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(L"\r\n", at);
      if (end == std::wstring::npos) end = text.size();
      const std::wstring line = text.substr(at, end - at);
      const size_t colon = line.find(L':');
      if (colon != std::wstring::npos) {
        size_t valueAt = colon + 1;
        while (valueAt < line.size() && line[valueAt] == L' ') ++valueAt;
        response->headers->headers.emplace_back(line.substr(0, colon), line.substr(valueAt));
      }
      at = end + 2;
    }
    *out = response.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    return taskString(kBrowserVersion, out);
  }

 protected:
  void* queryMore(REFIID iid) override {
    ICoreWebView2Environment14* self = this;
    if (iid == __uuidof(ICoreWebView2Environment) || iid == __uuidof(ICoreWebView2Environment2) ||
        iid == __uuidof(ICoreWebView2Environment3) || iid == __uuidof(ICoreWebView2Environment4) ||
        iid == __uuidof(ICoreWebView2Environment5) || iid == __uuidof(ICoreWebView2Environment6) ||
        iid == __uuidof(ICoreWebView2Environment7) || iid == __uuidof(ICoreWebView2Environment8) ||
        iid == __uuidof(ICoreWebView2Environment9) || iid == __uuidof(ICoreWebView2Environment10) ||
        iid == __uuidof(ICoreWebView2Environment11) ||
        iid == __uuidof(ICoreWebView2Environment12) || iid == __uuidof(ICoreWebView2Environment13))
      return self;
    return nullptr;
  }

 private:
  std::shared_ptr<Tasks> tasks;
  Live live;
};

// Notes the options the host passed: the browser arguments, the language, the version it
// targets, and its custom schemes with their allowed origins.
void recordOptions(IUnknown* options) {
  if (options == nullptr) {
    record("options none");
    return;
  }
  auto takeString = [](HRESULT result, LPWSTR text) {
    std::string out = SUCCEEDED(result) ? utf8(text) : "(failed)";
    ::CoTaskMemFree(text);
    return out;
  };
  ComPtr<ICoreWebView2EnvironmentOptions> base;
  if (SUCCEEDED(options->QueryInterface(IID_PPV_ARGS(&base)))) {
    LPWSTR text = nullptr;
    HRESULT result = base->get_AdditionalBrowserArguments(&text);
    record("option arguments " + takeString(result, text));
    text = nullptr;
    result = base->get_Language(&text);
    record("option language " + takeString(result, text));
    text = nullptr;
    result = base->get_TargetCompatibleBrowserVersion(&text);
    record("option target " + takeString(result, text));
  }
  ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
  if (SUCCEEDED(options->QueryInterface(IID_PPV_ARGS(&schemes)))) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &registrations))) {
      for (UINT32 i = 0; i < count; ++i) {
        ICoreWebView2CustomSchemeRegistration* registration = registrations[i];
        if (registration == nullptr) continue;
        LPWSTR name = nullptr;
        const HRESULT named = registration->get_SchemeName(&name);
        std::string line = "option scheme " + takeString(named, name);
        BOOL flag = FALSE;
        registration->get_HasAuthorityComponent(&flag);
        line += std::string(" authority ") + (flag ? "1" : "0");
        flag = FALSE;
        registration->get_TreatAsSecure(&flag);
        line += std::string(" secure ") + (flag ? "1" : "0");
        UINT32 origins = 0;
        LPWSTR* allowed = nullptr;
        if (SUCCEEDED(registration->GetAllowedOrigins(&origins, &allowed))) {
          line += " allowed";
          for (UINT32 j = 0; j < origins; ++j) {
            line += " " + utf8(allowed[j]);
            ::CoTaskMemFree(allowed[j]);
          }
          ::CoTaskMemFree(allowed);
        }
        record(line);
        registration->Release();
      }
      ::CoTaskMemFree(registrations);
    }
  }
}

}  // namespace

void recordLine(const std::string& text) { record(text); }

HRESULT noted(const char* what, HRESULT result) {
  record(std::string(result == S_OK ? "accepted " : "unplayed ") + what);
  return result;
}

HRESULT createEnvironment(PCWSTR userDataFolder, IUnknown* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  record("environment " + utf8(userDataFolder));
  recordOptions(options);
  if (userDataFolder != nullptr && *userDataFolder != L'\0')
    ::SHCreateDirectoryExW(nullptr, userDataFolder, nullptr);
  auto tasks = std::make_shared<Tasks>();
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(handler);
  tasks->post([tasks, keep] {
    auto environment = make<Environment>(tasks);
    keep->Invoke(S_OK, static_cast<ICoreWebView2Environment*>(environment.Get()));
  });
  return S_OK;
}

bool unloadable() { return liveObjects.load() == 0; }

}  // namespace standin
