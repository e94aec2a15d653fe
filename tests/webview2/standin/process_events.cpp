#include "standin/process_events.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "standin/strings.h"
#include "standin_stubs.h"

namespace standin {

using shell::webview2::ComObject;
using shell::webview2::ComPtr;
using shell::webview2::make;

namespace {

INT64 nextToken = 1000;

class Profile : public ComObject<StubICoreWebView2Profile> {
 public:
  HRESULT STDMETHODCALLTYPE
  get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* out) override {
    if (out == nullptr) return E_POINTER;
    *out = scheme;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
    scheme = value;
    const char* names[] = {"auto", "light", "dark"};
    recordLine(std::string("colour-scheme ") +
               (value >= 0 && value <= 2 ? names[value] : std::to_string(value).c_str()));
    return S_OK;
  }

 private:
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

class StartingArgs : public ComObject<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  StartingArgs(std::wstring uri, UINT64 id, bool byPage, bool redirected)
      : uri(std::move(uri)), id(id), byPage(byPage), redirected(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return taskString(uri, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = byPage;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = redirected;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    if (out == nullptr) return E_POINTER;
    *out = id;
    return S_OK;
  }

 private:
  std::wstring uri;
  UINT64 id;
  bool byPage;
  bool redirected;
};

class FailedArgs : public ComObject<StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    if (out == nullptr) return E_POINTER;
    *out = kind;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

// The script's `fail URI COUNT` and `redirect URI TO` lines, read once for the process: taken
// as they stand, before any step is played, as the first navigation may be one of them.
struct Failures {
  std::mutex mutex;
  std::map<std::wstring, int> left;
  std::map<std::wstring, int> answers;  // the next navigation's HTTP error status
  std::map<std::wstring, std::wstring> redirects;
  bool read = false;
};

Failures& failures() {
  static Failures instance;
  std::lock_guard lock(instance.mutex);
  if (!instance.read) {
    instance.read = true;
    wchar_t path[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"MORVEX_STANDIN_SCRIPT", path, 32768);
    if (length > 0 && length < 32768) {
      std::ifstream in(std::filesystem::path(std::wstring(path, length)), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool fail = line.rfind("fail ", 0) == 0;
        const bool redirect = line.rfind("redirect ", 0) == 0;
        if (!fail && !redirect) continue;
        const std::string rest = line.substr(fail ? 5 : 9);
        const size_t space = rest.rfind(' ');
        if (space == std::string::npos) continue;
        if (fail)
          instance.left[wide(rest.substr(0, space))] += std::atoi(rest.c_str() + space + 1);
        else
          instance.redirects[wide(rest.substr(0, space))] = wide(rest.substr(space + 1));
      }
    }
  }
  return instance;
}

}  // namespace

template <class Handler>
HRESULT PageProcess::Handlers<Handler>::add(Handler* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  token->value = ++nextToken;
  list.emplace_back(token->value, handler);
  return S_OK;
}

template <class Handler>
HRESULT PageProcess::Handlers<Handler>::remove(EventRegistrationToken token) {
  std::erase_if(list, [&](const auto& entry) { return entry.first == token.value; });
  return S_OK;
}

PageProcess::PageProcess() : profile_(make<Profile>()) {}
PageProcess::~PageProcess() = default;

HRESULT PageProcess::addNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                           EventRegistrationToken* token) {
  return starting_.add(handler, token);
}
HRESULT PageProcess::removeNavigationStarting(EventRegistrationToken token) {
  return starting_.remove(token);
}
HRESULT PageProcess::addProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                      EventRegistrationToken* token) {
  return failed_.add(handler, token);
}
HRESULT PageProcess::removeProcessFailed(EventRegistrationToken token) {
  return failed_.remove(token);
}
HRESULT PageProcess::profile(ICoreWebView2Profile** out) {
  if (out == nullptr) return E_POINTER;
  return profile_.CopyTo(out);
}

void PageProcess::navigationStarting(ICoreWebView2* view, const std::wstring& uri, UINT64 id,
                                     bool byPage, bool redirected) {
  auto args = make<StartingArgs>(uri, id, byPage, redirected);
  auto copy = starting_.list;  // a handler may remove itself
  for (auto& entry : copy) entry.second->Invoke(view, args.Get());
}

bool PageProcess::fails(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS* status,
                        int* httpStatus) {
  Failures& all = failures();
  std::lock_guard lock(all.mutex);
  *httpStatus = 0;
  if (auto answer = all.answers.find(uri); answer != all.answers.end()) {
    // An answer that is an HTTP error: the runtime's IsSuccess is 0, its error status unknown.
    *status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    *httpStatus = answer->second;
    all.answers.erase(answer);
    return true;
  }
  auto found = all.left.find(uri);
  if (found == all.left.end() || found->second <= 0) return false;
  --found->second;
  *status = COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  return true;
}

std::wstring PageProcess::redirectOf(const std::wstring& uri) {
  Failures& all = failures();
  std::lock_guard lock(all.mutex);
  auto found = all.redirects.find(uri);
  return found == all.redirects.end() ? std::wstring() : found->second;
}

bool PageProcess::play(ICoreWebView2* view, const std::string& verb, const std::string& rest) {
  if (verb == "fail" || verb == "redirect") return true;  // taken before the script started
  if (verb == "answer") {
    const size_t space = rest.rfind(' ');
    if (space == std::string::npos) return true;
    Failures& all = failures();
    std::lock_guard lock(all.mutex);
    all.answers[wide(rest.substr(0, space))] = std::atoi(rest.c_str() + space + 1);
    return true;
  }
  if (verb != "crash") return false;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (rest == "render")
    kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  else if (rest == "browser")
    kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  else if (rest == "gpu")
    kind = COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
  auto args = make<FailedArgs>(kind);
  auto copy = failed_.list;
  for (auto& entry : copy) entry.second->Invoke(view, args.Get());
  return true;
}

}  // namespace standin
