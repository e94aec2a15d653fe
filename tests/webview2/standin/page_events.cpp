// The page's events of the stand-in (page_events.h): what the runtime would raise when a page
// asks for a new window, a permission, a download or a notification, with the host's answers
// recorded.
#include "standin/page_events.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "page_stubs.h"
#include "shell/webview2/com.h"
#include "standin/refusals.h"
#include "standin/strings.h"

namespace standin {

namespace {

using shell::webview2::ComObject;
using shell::webview2::ComPtr;
using shell::webview2::make;

using Record = std::function<void(const std::string&)>;

template <class Value>
HRESULT give(Value value, Value* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

const char* flag(BOOL value) { return value ? "1" : "0"; }

// --- new windows -------------------------------------------------------------------------------

// The frame a request came from: its document's address.
class FrameInfo : public ComObject<StubICoreWebView2FrameInfo> {
 public:
  explicit FrameInfo(std::wstring source) : source(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return taskString(L"", out); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return taskString(source, out); }

 private:
  std::wstring source;
};

class NewWindowArgs : public ComObject<StubICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  NewWindowArgs(std::wstring uri, BOOL userInitiated, std::wstring frame)
      : uri(std::move(uri)), userInitiated(userInitiated), frame(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return taskString(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(handled, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return give(userInitiated, out);
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override {
    newWindow = value != nullptr;
    return S_OK;
  }
  // The frame that asked: the top page's unless the step names one.
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (frame.empty()) return S_OK;
    return make<FrameInfo>(frame).CopyTo(out);
  }

  std::wstring uri;
  BOOL userInitiated;
  std::wstring frame;
  BOOL handled = FALSE;
  bool newWindow = false;
};

// --- permissions -------------------------------------------------------------------------------

const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND>& permissionKinds() {
  static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
      {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
      {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
      {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
      {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
      {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
  };
  return kinds;
}

class PermissionArgs : public ComObject<StubICoreWebView2PermissionRequestedEventArgs3> {
 public:
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : uri(std::move(uri)), kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return taskString(uri, out); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    return give(kind, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return give(FALSE, out); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
    return give(state, out);
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(handled, out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* out) override { return give(saves, out); }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    saves = value;
    return S_OK;
  }

  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL handled = FALSE;
  BOOL saves = TRUE;  // the runtime keeps an answer in the profile unless told otherwise
};

const char* stateName(COREWEBVIEW2_PERMISSION_STATE state) {
  switch (state) {
    case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
      return "allow";
    case COREWEBVIEW2_PERMISSION_STATE_DENY:
      return "deny";
    default:
      return "default";
  }
}

// --- downloads ---------------------------------------------------------------------------------

class Download : public ComObject<StubICoreWebView2DownloadOperation> {
 public:
  Download(std::wstring uri, std::wstring path) : uri(std::move(uri)), path(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = static_cast<INT64>(handlers.size()) + 1;
    handlers.emplace_back(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    if (token.value > 0 && static_cast<size_t>(token.value) <= handlers.size())
      handlers[token.value - 1] = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return taskString(uri, out); }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    return taskString(path, out);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
    return give(state, out);
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
    return give(reason, out);
  }

  // The download ends: its file is written when it completed, and the host hears of it.
  void end(COREWEBVIEW2_DOWNLOAD_STATE ended, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why) {
    if (ended == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
      if (FILE* file = ::_wfopen(path.c_str(), L"wb")) {
        const std::string content = "downloaded from " + utf8(uri) + "\n";
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
      }
    }
    state = ended;
    reason = why;
    auto copy = handlers;
    for (auto& handler : copy)
      if (handler) handler->Invoke(this, nullptr);
  }

  std::wstring uri;
  std::wstring path;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  std::vector<ComPtr<ICoreWebView2StateChangedEventHandler>> handlers;
};

class DownloadStartingArgs : public ComObject<StubICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadStartingArgs(ComPtr<Download> download)
      : download(std::move(download)), path(this->download->path) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    if (out == nullptr) return E_POINTER;
    return download.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return give(cancel, out); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    return taskString(path, out);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    if (value == nullptr) return E_INVALIDARG;
    path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(handled, out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }

  ComPtr<Download> download;
  std::wstring path;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
};

// The runtime's own choice, before the host's: the name in the Downloads folder.
std::wstring defaultDownloadPath(const std::wstring& name) {
  PWSTR known = nullptr;
  std::wstring folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &known)) && known)
    folder = known;
  ::CoTaskMemFree(known);
  return folder + L"\\" + name;
}

// --- notifications -----------------------------------------------------------------------------

class Notification : public ComObject<StubICoreWebView2Notification> {
 public:
  Notification(Record record, std::wstring title, std::wstring body)
      : record(std::move(record)), title(std::move(title)), body(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE
  add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler* handler,
                     EventRegistrationToken* token) override {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = 1;
    closeRequested = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken) override {
    closeRequested = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReportShown() override { return reported("shown"); }
  HRESULT STDMETHODCALLTYPE ReportClicked() override { return reported("clicked"); }
  HRESULT STDMETHODCALLTYPE ReportClosed() override { return reported("closed"); }
  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* out) override { return taskString(title, out); }
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* out) override { return taskString(body, out); }
  HRESULT STDMETHODCALLTYPE get_Tag(LPWSTR* out) override { return taskString(L"", out); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return taskString(L"", out); }
  HRESULT STDMETHODCALLTYPE get_IconUri(LPWSTR* out) override { return taskString(L"", out); }

  // The page's notification.close().
  void close() {
    record("notification-close-requested " + utf8(title));
    if (closeRequested) closeRequested->Invoke(this, nullptr);
  }

 private:
  HRESULT reported(const char* what) {
    record(std::string("notification-") + what + " " + utf8(title));
    return S_OK;
  }
  Record record;
  std::wstring title;
  std::wstring body;
  ComPtr<ICoreWebView2NotificationCloseRequestedEventHandler> closeRequested;
};

class NotificationArgs : public ComObject<StubICoreWebView2NotificationReceivedEventArgs> {
 public:
  NotificationArgs(std::wstring origin, ComPtr<Notification> notification)
      : origin(std::move(origin)), notification(std::move(notification)) {}
  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* out) override {
    return taskString(origin, out);
  }
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** out) override {
    if (out == nullptr) return E_POINTER;
    return notification.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(handled, out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }

  std::wstring origin;
  ComPtr<Notification> notification;
  BOOL handled = FALSE;
};

}  // namespace

struct PageEvents::State {
  Record record;
  INT64 next = 1000;
  std::vector<std::pair<INT64, ComPtr<ICoreWebView2NewWindowRequestedEventHandler>>> newWindow;
  std::vector<std::pair<INT64, ComPtr<ICoreWebView2PermissionRequestedEventHandler>>> permission;
  std::vector<std::pair<INT64, ComPtr<ICoreWebView2DownloadStartingEventHandler>>> download;
  std::vector<std::pair<INT64, ComPtr<ICoreWebView2NotificationReceivedEventHandler>>> notify;
  std::deque<ComPtr<Download>> downloads;  // under way, oldest first
  ComPtr<Notification> lastNotification;

  template <class Handler>
  HRESULT add(std::vector<std::pair<INT64, ComPtr<Handler>>>& handlers, Handler* handler,
              EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++next;
    handlers.emplace_back(token->value, handler);
    return S_OK;
  }

  template <class Handler, class Args>
  void raise(const std::vector<std::pair<INT64, ComPtr<Handler>>>& handlers, ICoreWebView2* sender,
             Args* args) {
    auto copy = handlers;  // a handler may remove itself
    for (auto& entry : copy) entry.second->Invoke(sender, args);
  }
};

PageEvents::PageEvents(std::function<void(const std::string&)> record)
    : state(std::make_unique<State>()) {
  state->record = std::move(record);
}

PageEvents::~PageEvents() = default;

HRESULT PageEvents::addNewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
  return state->add(state->newWindow, handler, token);
}

HRESULT PageEvents::addPermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                           EventRegistrationToken* token) {
  if (refuses("add_PermissionRequested")) {
    state->record("refused add_PermissionRequested");
    return E_ACCESSDENIED;
  }
  return state->add(state->permission, handler, token);
}

HRESULT PageEvents::addDownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                        EventRegistrationToken* token) {
  return state->add(state->download, handler, token);
}

HRESULT PageEvents::addNotificationReceived(ICoreWebView2NotificationReceivedEventHandler* handler,
                                            EventRegistrationToken* token) {
  return state->add(state->notify, handler, token);
}

HRESULT PageEvents::remove(EventRegistrationToken token) {
  auto drop = [&](auto& handlers) {
    std::erase_if(handlers, [&](const auto& entry) { return entry.first == token.value; });
  };
  drop(state->newWindow);
  drop(state->permission);
  drop(state->download);
  drop(state->notify);
  return S_OK;
}

bool PageEvents::play(ICoreWebView2* sender, const std::string& verb, const std::string& rest,
                      const std::function<void()>& then) {
  State& s = *state;
  const size_t space = rest.find(' ');
  const std::string first = rest.substr(0, space);
  const std::string second = space == std::string::npos ? "" : rest.substr(space + 1);
  if (verb == "new-window") {
    // new-window URI [by-script] [frame SOURCE]: a person's click unless by-script (a timer,
    // a script as the page loads); in the top page unless a frame's document at SOURCE asked.
    std::istringstream words(rest);
    std::string uri, word, frame;
    bool byScript = false;
    words >> uri;
    while (words >> word) {
      if (word == "by-script") byScript = true;
      if (word == "frame") words >> frame;
    }
    auto args = make<NewWindowArgs>(wide(uri), byScript ? FALSE : TRUE, wide(frame));
    s.raise(s.newWindow, sender,
            static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.Get()));
    s.record("new-window " + rest + " handled " + flag(args->handled) + " new-window " +
             (args->newWindow ? "1" : "0"));
  } else if (verb == "permission") {
    const auto kind = permissionKinds().find(first);
    if (kind == permissionKinds().end()) {
      s.record("step-unknown permission kind " + first);
    } else {
      auto args = make<PermissionArgs>(wide(second), kind->second);
      s.raise(s.permission, sender,
              static_cast<ICoreWebView2PermissionRequestedEventArgs*>(args.Get()));
      s.record("permission " + first + " " + second + " state " + stateName(args->state) +
               " saves-in-profile " + flag(args->saves));
    }
  } else if (verb == "download") {
    // download NAME URI: the runtime suggests NAME in the Downloads folder.
    auto download = make<Download>(wide(second), defaultDownloadPath(wide(first)));
    auto args = make<DownloadStartingArgs>(download);
    s.raise(s.download, sender, args.Get());
    download->path = args->path;
    s.record("download " + first + " path " + utf8(args->path) + " handled " + flag(args->handled) +
             " cancel " + flag(args->cancel));
    if (!args->cancel) s.downloads.push_back(download);
  } else if (verb == "download-end") {
    // download-end completed | download-end interrupted REASON: the oldest one under way.
    if (s.downloads.empty()) {
      s.record("download-ended none");
    } else {
      ComPtr<Download> download = s.downloads.front();
      s.downloads.pop_front();
      const bool completed = first == "completed";
      const auto reason = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(
          completed ? 0 : std::atoi(second.c_str()));
      s.record("download-ended " + utf8(download->path) + " " +
               (completed ? "completed" : "interrupted"));
      download->end(completed ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED
                              : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                    reason);
    }
  } else if (verb == "notification") {
    // notification ORIGIN TITLE|BODY
    const size_t bar = second.find('|');
    auto notification =
        make<Notification>(s.record, wide(second.substr(0, bar)),
                           wide(bar == std::string::npos ? "" : second.substr(bar + 1)));
    auto args = make<NotificationArgs>(wide(first), notification);
    s.raise(s.notify, sender, args.Get());
    s.record("notification " + first + " " + second.substr(0, bar) + " handled " +
             flag(args->handled));
    s.lastNotification = notification;
  } else if (verb == "notification-close") {
    if (s.lastNotification) s.lastNotification->close();
  } else {
    return false;
  }
  then();
  return true;
}

}  // namespace standin
