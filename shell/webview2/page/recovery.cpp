#include "shell/webview2/page/recovery.h"

#include <urlmon.h>

#include <algorithm>
#include <memory>

#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

std::string bstrProperty(IUri* uri, Uri_PROPERTY which) {
  BSTR value = nullptr;
  std::string out;
  if (uri->GetPropertyBSTR(which, &value, 0) == S_OK && value)
    out = toUtf8(std::wstring(value, SysStringLen(value)));
  SysFreeString(value);
  return out;
}

// The navigation failures where nothing answered at the address.
constexpr COREWEBVIEW2_WEB_ERROR_STATUS kNetworkFailures[] = {
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED,
};

}  // namespace

std::string normalisedAddress(std::string_view address) {
  ComPtr<IUri> uri;
  if (address.empty() ||
      FAILED(CreateUri(toWide(std::string(address)).c_str(), Uri_CREATE_CANONICALIZE, 0, &uri)) ||
      !uri)
    return std::string(address);
  ComPtr<IUriBuilder> builder;
  if (FAILED(CreateIUriBuilder(uri.Get(), 0, 0, &builder)) || !builder) return std::string(address);
  // The canonical form has the scheme and host in lower case, an empty path as "/" and no
  // port where it is the scheme's own ("http://host:80" is "http://host/"); the fragment goes.
  builder->RemoveProperties(Uri_HAS_FRAGMENT);
  ComPtr<IUri> normal;
  if (FAILED(builder->CreateUri(Uri_CREATE_CANONICALIZE, 0, 0, &normal)) || !normal)
    return std::string(address);
  return bstrProperty(normal.Get(), Uri_PROPERTY_ABSOLUTE_URI);
}

bool isNetworkFailure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  return std::find(std::begin(kNetworkFailures), std::end(kNetworkFailures), status) !=
         std::end(kNetworkFailures);
}

PageRecovery::PageRecovery(HWND window, std::string start, std::function<void()> browserLost,
                           core::RetryDelays delays)
    : window_(window),
      start_(normalisedAddress(start)),
      browserLost_(std::move(browserLost)),
      schedule_(delays) {}

PageRecovery::~PageRecovery() {
  *alive_ = false;
  if (timerArmed_) KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
}

void PageRecovery::attach(ICoreWebView2* view) {
  view_ = view;
  if (!view_) return;
  // The handlers may outlive this (the runtime keeps them): they do nothing then.
  std::weak_ptr<bool> alive = alive_;
  EventRegistrationToken token{};
  view_->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          [this, alive](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            if (auto live = alive.lock(); live && *live) starting(args);
            return S_OK;
          })
          .Get(),
      &token);
  view_->add_NavigationCompleted(
      callback<ICoreWebView2NavigationCompletedEventHandler>(
          [this, alive](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            if (auto live = alive.lock(); live && *live) completed(args);
            return S_OK;
          })
          .Get(),
      &token);
  view_->add_ProcessFailed(
      callback<ICoreWebView2ProcessFailedEventHandler>(
          [this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            if (auto live = alive.lock(); live && *live) processFailed(args);
            return S_OK;
          })
          .Get(),
      &token);
  // Which method brought each document: only the runtime's requests tell.
  view_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  view_->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler>(
          [this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (auto live = alive.lock(); live && *live) documentRequested(args);
            return S_OK;
          })
          .Get(),
      &token);
}

void PageRecovery::loadFirst() {
  std::string address = start_;
  if (!resumeAt_.empty()) {
    address = std::move(resumeAt_);
    resumeAt_.clear();
    // Loaded afresh, like a crashed form's page: the start page where it only takes a form.
    afresh_ = address;
  }
  watch(address);
  navigate(address);
}

void PageRecovery::navigate(const std::string& address) {
  if (!view_) return;
  ++asked_;
  view_->Navigate(toWide(address).c_str());
}

std::string PageRecovery::shown() const {
  if (!view_) return {};
  LPWSTR source = nullptr;
  view_->get_Source(&source);
  return normalisedAddress(takeString(source));
}

void PageRecovery::starting(ICoreWebView2NavigationStartingEventArgs* args) {
  // A redirect the server answered with is the same load going on.
  BOOL redirected = FALSE;
  args->get_IsRedirected(&redirected);
  if (redirected) return;
  LPWSTR uri = nullptr;
  args->get_Uri(&uri);
  const std::string address = normalisedAddress(takeString(uri));
  ++asked_;
  processEnded_ = false;
  if (!afresh_.empty() && address != afresh_) afresh_.clear();
  if (!target_.empty() && address != target_) giveUp();
}

void PageRecovery::completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  args->get_IsSuccess(&success);
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  int httpStatus = 0;
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> second;
  if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&second))) && second)
    second->get_HttpStatusCode(&httpStatus);
  const std::string at = shown();
  const bool networkFailure = !success && isNetworkFailure(status);

  // The fresh load of a form's page, followed also through the tries of a load retry.
  if (!afresh_.empty()) {
    const bool same = at == afresh_;
    if (success) {
      afresh_.clear();
    } else if (!(same && networkFailure)) {
      afresh_.clear();
      // The address takes only the form: the service's start page instead.
      if (same && core::onlyTakesTheForm(httpStatus)) navigate(start_);
    }
  }

  if (target_.empty()) return;
  if (success) {
    giveUp();
    return;
  }
  // A try whose page process ended under it is tried again like one nobody answered.
  if (at != target_ || !(processEnded_ || networkFailure)) {
    giveUp();
    return;
  }
  processEnded_ = false;
  armRetry();
}

void PageRecovery::processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // Every view of the environment is gone with it: the page comes back in the new one.
    resumeAt_ = shown();
    giveUp();
    afresh_.clear();
    if (browserLost_) browserLost_();
    return;
  }
  // Only the page's own renderer: a frame's, the GPU's or a utility process come back by
  // themselves, and an unresponsive renderer is not dead.
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
  processEnded_ = true;
  const std::string at = shown();
  // The load that follows may find the web service gone; a try pending for the address shown
  // stays as it is.
  if (target_.empty() || at != target_) watch(at);
  if (!budget_.take(core::CrashReloadBudget::Clock::now())) return;
  afresh_.clear();
  if (requests_.after(at) == core::CrashReload::Reload) {
    ++asked_;
    view_->Reload();
  } else {
    afresh_ = at;
    navigate(at);
  }
}

void PageRecovery::documentRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  args->get_ResourceContext(&context);
  if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) return;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request)) || !request) return;
  LPWSTR uri = nullptr;
  LPWSTR method = nullptr;
  request->get_Uri(&uri);
  request->get_Method(&method);
  const std::string address = normalisedAddress(takeString(uri));
  const std::string verb = method ? takeString(method) : std::string("GET");
  requests_.remember(address, verb);
}

void PageRecovery::watch(const std::string& address) {
  if (timerArmed_) KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
  timerArmed_ = false;
  target_ = address;
  schedule_.restart();
}

void PageRecovery::giveUp() {
  if (timerArmed_) KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
  timerArmed_ = false;
  target_.clear();
}

void PageRecovery::armRetry() {
  askedWhenArmed_ = asked_;
  timerArmed_ = SetTimer(window_, reinterpret_cast<UINT_PTR>(this),
                         static_cast<UINT>(schedule_.next().count()), &PageRecovery::retryDue) != 0;
}

void CALLBACK PageRecovery::retryDue(HWND window, UINT, UINT_PTR id, DWORD) {
  // One shot: the next pause is armed anew. The timer's id is the object that armed it, and
  // a timer of an object that went was killed with it.
  KillTimer(window, id);
  reinterpret_cast<PageRecovery*>(id)->tryAgain();
}

void PageRecovery::tryAgain() {
  timerArmed_ = false;
  if (target_.empty()) return;
  // The runtime reports a load's start only later than it is asked for. A load that someone
  // else asked for since the pause began is left to run: its start ends the watch. Should it
  // never start, the next pause brings the try.
  if (asked_ != askedWhenArmed_) {
    armRetry();
    return;
  }
  navigate(target_);
}

}  // namespace shell::webview2
