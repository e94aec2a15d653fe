#include "shell/webview2/page/recovery.h"

#include <urlmon.h>

#include <algorithm>
#include <memory>

#include "shell/webview2/events.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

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
  succeeded(builder->RemoveProperties(Uri_HAS_FRAGMENT), "IUriBuilder::RemoveProperties");
  ComPtr<IUri> normal;
  if (FAILED(builder->CreateUri(Uri_CREATE_CANONICALIZE, 0, 0, &normal)) || !normal)
    return std::string(address);
  ComText<Freed::SysString> absolute;
  if (normal->GetPropertyBSTR(Uri_PROPERTY_ABSOLUTE_URI, absolute.put(), 0) != S_OK) return {};
  return absolute.utf8();
}

bool isNetworkFailure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  return std::find(std::begin(kNetworkFailures), std::end(kNetworkFailures), status) !=
         std::end(kNetworkFailures);
}

core::LoadOutcome loadOutcome(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int httpStatus) {
  core::LoadOutcome outcome;
  if (success) return outcome;
  outcome.kind = core::LoadOutcome::Failed;
  outcome.nobodyAnswered = isNetworkFailure(status);
  outcome.httpStatus = httpStatus;
  return outcome;
}

ProcessEnd processEnd(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return ProcessEnd::Browser;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return ProcessEnd::PageRenderer;
    default:
      return ProcessEnd::None;
  }
}

PageRecovery::PageRecovery(HWND window, std::string start, std::shared_ptr<core::ServiceSite> site,
                           std::function<void()> browserLost, core::RecoverySettings settings)
    : window_(window),
      site_(std::move(site)),
      browserLost_(std::move(browserLost)),
      machine_(normalisedAddress(start), settings) {}

PageRecovery::~PageRecovery() {
  if (timerArmed_) KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
}

void PageRecovery::attach(ICoreWebView2* view, Subscriptions& subscriptions) {
  view_ = view;
  if (!view_) return;
  // The handlers run only while the view's subscriptions stand, which go before this does.
  subscriptions.add(view_.Get(), WEBVIEW2_EVENT(ICoreWebView2, NavigationStarting),
                    [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                      starting(args);
                      return S_OK;
                    });
  subscriptions.add(view_.Get(), WEBVIEW2_EVENT(ICoreWebView2, NavigationCompleted),
                    [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                      completed(args);
                      return S_OK;
                    });
  subscriptions.add(view_.Get(), WEBVIEW2_EVENT(ICoreWebView2, ProcessFailed),
                    [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                      processFailed(args);
                      return S_OK;
                    });
  // Which method brought each document: only the runtime's requests tell.
  succeeded(view_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT),
            "AddWebResourceRequestedFilter");
  subscriptions.add(view_.Get(), WEBVIEW2_EVENT(ICoreWebView2, WebResourceRequested),
                    [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                      documentRequested(args);
                      return S_OK;
                    });
}

void PageRecovery::loadFirst() { carryOut(machine_.start()); }

void PageRecovery::navigate(const std::string& address) {
  if (!view_) return;
  machine_.loadAsked();
  succeeded(view_->Navigate(toWide(address).c_str()), "Navigate");
}

std::string PageRecovery::shown() const {
  if (!view_) return {};
  ComText source;
  succeeded(view_->get_Source(source.put()), "get_Source");
  return normalisedAddress(source.utf8());
}

void PageRecovery::starting(ICoreWebView2NavigationStartingEventArgs* args) {
  ComText uri;
  succeeded(args->get_Uri(uri.put()), "get_Uri");
  const std::string address = normalisedAddress(uri.utf8());
  // A redirect the server answered with is the same load going on.
  BOOL redirected = FALSE;
  succeeded(args->get_IsRedirected(&redirected), "get_IsRedirected");
  if (redirected) {
    carryOut(machine_.navigationRequested(address, core::NavigationStep::ServerRedirect));
    return;
  }
  carryOut(machine_.navigationRequested(address, core::NavigationStep::First));
  carryOut(machine_.loadStarted(address));
}

void PageRecovery::completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  succeeded(args->get_IsSuccess(&success), "get_IsSuccess");
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int httpStatus = 0;
  if (!success) {
    succeeded(args->get_WebErrorStatus(&status), "get_WebErrorStatus");
    ComPtr<ICoreWebView2NavigationCompletedEventArgs2> second;
    if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&second))) && second)
      succeeded(second->get_HttpStatusCode(&httpStatus), "get_HttpStatusCode");
  }
  carryOut(machine_.loadFinished(shown(), loadOutcome(success, status, httpStatus)));
}

void PageRecovery::processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  if (!succeeded(args->get_ProcessFailedKind(&kind), "get_ProcessFailedKind")) return;
  switch (processEnd(kind)) {
    case ProcessEnd::Browser:
      carryOut(machine_.browserLost(shown()));
      if (browserLost_) browserLost_();
      break;
    case ProcessEnd::PageRenderer:
      carryOut(machine_.pageProcessEnded(shown(), true));
      break;
    case ProcessEnd::None:
      break;
  }
}

void PageRecovery::documentRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  if (!succeeded(args->get_ResourceContext(&context), "get_ResourceContext") ||
      context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
    return;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (!succeeded(args->get_Request(&request), "get_Request") || !request) return;
  ComText uri;
  ComText method;
  succeeded(request->get_Uri(uri.put()), "get_Uri");
  succeeded(request->get_Method(method.put()), "get_Method");
  const std::string address = normalisedAddress(uri.utf8());
  const std::string verb = method ? method.utf8() : std::string("GET");
  machine_.documentRequested(address, verb);
}

void PageRecovery::carryOut(const core::RecoveryActions& actions) {
  for (const core::RecoveryAction& action : actions) {
    switch (action.kind) {
      case core::RecoveryAction::Reload:
        if (view_) succeeded(view_->Reload(), "Reload");
        break;
      case core::RecoveryAction::Load:
        if (view_) succeeded(view_->Navigate(toWide(action.address).c_str()), "Navigate");
        break;
      case core::RecoveryAction::ArmPause:
        // One shot: the timer's id is the object that armed it, killed with it.
        timerArmed_ =
            SetTimer(window_, reinterpret_cast<UINT_PTR>(this),
                     static_cast<UINT>(action.pause.count()), &PageRecovery::pauseRanOut) != 0;
        break;
      case core::RecoveryAction::CancelPause:
        if (timerArmed_) KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
        timerArmed_ = false;
        break;
      case core::RecoveryAction::Recover:
        // At once: the runtime takes a new load while it reports the renderer's end.
        carryOut(machine_.recover(shown()));
        break;
      case core::RecoveryAction::SiteReached:
        site_->reach(addressParts(action.address));
        break;
      case core::RecoveryAction::SiteGrown:
        site_->add(addressParts(action.address));
        break;
    }
  }
}

void CALLBACK PageRecovery::pauseRanOut(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  auto* self = reinterpret_cast<PageRecovery*>(id);
  self->timerArmed_ = false;
  self->carryOut(self->machine_.pauseRanOut());
}

}  // namespace shell::webview2
