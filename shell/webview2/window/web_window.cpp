#include "shell/webview2/window/web_window.h"

#include <dwmapi.h>

#include "shell/webview2/desktop/colour_scheme.h"
#include "shell/webview2/desktop/taskbar_theme.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/page/downloads.h"
#include "shell/webview2/page/new_windows.h"
#include "shell/webview2/page/notifications.h"
#include "shell/webview2/page/page_settings.h"
#include "shell/webview2/page/permissions.h"
#include "shell/webview2/page/recovery.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/in_app.h"
#include "shell/webview2/window/placement.h"
#include "shell/webview2/window/runtime_script.h"
#include "shell/webview2/window/text.h"
#include "shell/webview2/window/window_procedure.h"

namespace shell::webview2 {

namespace {

void registerClass(const Colour& background, HICON icon, WNDPROC procedure) {
  static bool registered = false;
  if (registered) return;
  registered = true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = icon;
  windowClass.hIconSm = icon;
  // The window's colour until the page paints.
  windowClass.hbrBackground = CreateSolidBrush(RGB(background.r, background.g, background.b));
  windowClass.lpszClassName = WebWindow::kClassName;
  RegisterClassExW(&windowClass);
}

// The title bar follows the apps' light or dark theme (Windows 10 20H1 and later know the
// attribute; elsewhere it is ignored).
void followAppsTheme(HWND window) {
  constexpr DWORD kUseImmersiveDarkMode = 20;
  const BOOL dark = appsAreLight() ? FALSE : TRUE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof dark);
}

}  // namespace

WebWindow::WebWindow(WindowSettings settings)
    : settings_(std::move(settings)),
      serviceSite_(
          std::make_shared<core::ServiceSite>(addressParts(resolveStartPage(settings_.url)))) {}

WebWindow::~WebWindow() = default;

void WebWindow::create(ICoreWebView2Environment* environment, Wiring wiring) {
  wiring_ = std::move(wiring);
  environment_ = environment;
  registerClass(settings_.background, wiring_.icon,
                windowProcedure<WebWindow, &WebWindow::handleMessage>);
  window_ = CreateWindowExW(0, kClassName, toWide(settings_.title).c_str(), WS_OVERLAPPEDWINDOW,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
  if (!window_) {
    if (wiring_.failed)
      wiring_.failed("cannot make the window (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  followAppsTheme(window_);
  place();
  recovery_ = std::make_unique<PageRecovery>(window_, resolveStartPage(settings_.url), serviceSite_,
                                             [this] {
                                               if (wiring_.browserLost)
                                                 wiring_.browserLost(environment_.Get());
                                             });

  auto self = weak_from_this();
  bridge_ = std::make_unique<Bridge>(
      wiring_.operations, *wiring_.tasks, *wiring_.ui,
      Bridge::Page{self,
                   [this](const std::string& json) {
                     if (view_)
                       succeeded(view_->PostWebMessageAsJson(toWide(json).c_str()),
                                 "PostWebMessageAsJson");
                   },
                   [this] {
                     // The title bar's move, as a press on the caption starts it.
                     if (!window_ || IsZoomed(window_)) return;
                     ReleaseCapture();
                     PostMessageW(window_, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
                   }});
  requestView();
  // Another start asked for the window while it was not made yet.
  if (auto asked = presence_.made()) bringForward(*asked);
}

void WebWindow::remakeView(ICoreWebView2Environment* environment) {
  if (!window_) return;
  subscriptions_.clear();
  if (controller_) controller_->Close();
  controller_.Reset();
  view_.Reset();
  environment_ = environment;
  requestView();
}

void WebWindow::requestView() {
  auto self = weak_from_this();
  const HRESULT asked = environment_->CreateCoreWebView2Controller(
      window_, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                   [self](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                     if (auto window = self.lock())
                       return window->controllerCreated(result, controller);
                     return S_OK;
                   })
                   .Get());
  if (FAILED(asked)) controllerCreated(asked, nullptr);
}

// The outer size, frame and title bar included, at the monitor's scale; centred on the work
// area of the monitor the window is on, and made smaller for a smaller one.
void WebWindow::place() {
  HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return;
  RECT now{};
  GetWindowRect(window_, &now);
  const Box area{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  const Box outer = placeOuter(settings_.width, settings_.height, GetDpiForWindow(window_), area,
                               settings_.centre, Box{now.left, now.top, now.right, now.bottom});
  SetWindowPos(window_, nullptr, outer.left, outer.top, outer.width(), outer.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT WebWindow::controllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
  if (!window_) return S_OK;
  if (FAILED(result) || !controller) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    if (wiring_.failed)
      wiring_.failed(std::string("cannot make the web view (error ") + code + ")");
    return S_OK;
  }
  controller_ = controller;
  const HRESULT viewGiven = controller_->get_CoreWebView2(&view_);
  if (FAILED(viewGiven) || !view_) {
    if (wiring_.failed) wiring_.failed("cannot make the web view (it has no page)");
    return S_OK;
  }
  if (ComPtr<ICoreWebView2Controller2> second; SUCCEEDED(controller_.As(&second))) {
    const Colour& c = settings_.background;
    succeeded(second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b}),
              "put_DefaultBackgroundColor");
  }
  fitView();
  succeeded(controller_->put_IsVisible(TRUE), "put_IsVisible");
  applyPageSettings(view_.Get(), settings_.devTools);
  followAppsColourScheme(view_.Get());
  recovery_->attach(view_.Get(), subscriptions_);

  auto self = weak_from_this();
  // The handlers use the window itself: they run only while its subscriptions stand.
  succeeded(view_->AddWebResourceRequestedFilter(inAppFilter().c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            "AddWebResourceRequestedFilter");
  subscriptions_.add(
      view_.Get(), WEBVIEW2_EVENT(ICoreWebView2, WebResourceRequested),
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        if (environment_) answerInAppRequest(environment_.Get(), args, wiring_.assetHandler);
        return S_OK;
      });
  subscriptions_.add(
      view_.Get(), WEBVIEW2_EVENT(ICoreWebView2, WebMessageReceived),
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        if (!bridge_) return S_OK;
        ComText source;
        ComText json;
        succeeded(args->get_Source(source.put()), "get_Source");
        succeeded(args->get_WebMessageAsJson(json.put()), "get_WebMessageAsJson");
        bridge_->received(source.utf8(), json.utf8());
        return S_OK;
      });
  subscriptions_.add(view_.Get(), WEBVIEW2_EVENT(ICoreWebView2, NavigationCompleted),
                     [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
                       if (!loadedOnce_) {
                         loadedOnce_ = true;
                         firstLoadFinished();
                       }
                       return S_OK;
                     });
  routeNewWindows(view_.Get(), subscriptions_, serviceSite_, [self](const std::string& address) {
    if (auto window = self.lock(); window && window->recovery_)
      window->recovery_->navigate(address);
  });
  answerPermissionRequests(view_.Get(), subscriptions_, serviceSite_);
  saveDownloads(view_.Get(), subscriptions_, *wiring_.notifications);
  presentNotifications(view_.Get(), subscriptions_, serviceSite_, *wiring_.notifications, [self] {
    if (auto window = self.lock()) {
      window->setHiddenMark(false);
      window->show();
    }
  });
  // The runtime script is in every document before the start page loads.
  const HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(
      toWide(runtimeScript()).c_str(),
      callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [self](HRESULT result, LPCWSTR) -> HRESULT {
            succeeded(result, "AddScriptToExecuteOnDocumentCreated");
            auto window = self.lock();
            if (window && window->view_) window->recovery_->loadFirst();
            return S_OK;
          })
          .Get());
  // Without the script the start page loads all the same; its bridge does not answer.
  if (!succeeded(added, "AddScriptToExecuteOnDocumentCreated")) recovery_->loadFirst();
  return S_OK;
}

void WebWindow::fitView() {
  if (!controller_ || !window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  succeeded(controller_->put_Bounds(client), "put_Bounds");
}

void WebWindow::firstLoadFinished() {
  if (!window_ || presence_.hiddenMark()) return;
  show();
}

void WebWindow::destroy() {
  if (window_) DestroyWindow(window_);
}

LRESULT WebWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // Before CreateWindowExW has returned it.
      window_ = window;
      break;
    case WM_SIZE:
      // A minimised window keeps the view's size, to be found again as it was.
      if (wParam != SIZE_MINIMIZED) fitView();
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_)
        succeeded(controller_->NotifyParentWindowPositionChanged(),
                  "NotifyParentWindowPositionChanged");
      break;
    case WM_SETTINGCHANGE:
      if (isColourSetChange(lParam)) {
        followAppsTheme(window);
        followAppsColourScheme(view_.Get());
      }
      break;
    case WM_SETFOCUS:
      focusView();
      break;
    case WM_DPICHANGED: {
      // The size the system suggests for the new monitor's scale.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      if (wiring_.closed) {
        wiring_.closed();
        return 0;
      }
      break;
    case WM_DESTROY: {
      bridge_.reset();
      subscriptions_.clear();
      if (controller_) controller_->Close();
      controller_.Reset();
      view_.Reset();
      environment_.Reset();
      unbind(window);
      window_ = nullptr;
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool WebWindow::exists() const { return window_ != nullptr; }

bool WebWindow::isMinimised() const { return window_ && IsIconic(window_); }

bool WebWindow::isMaximised() const { return window_ && IsZoomed(window_); }

void WebWindow::minimise() {
  if (window_) ShowWindow(window_, SW_MINIMIZE);
}

void WebWindow::maximise() {
  if (window_) ShowWindow(window_, SW_MAXIMIZE);
}

void WebWindow::restore() {
  if (window_) ShowWindow(window_, SW_RESTORE);
}

void WebWindow::focusView() {
  if (controller_)
    succeeded(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), "MoveFocus");
}

void WebWindow::show() {
  if (!window_) return;
  if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOW);
  if (!IsIconic(window_)) {
    BringWindowToTop(window_);
    SetForegroundWindow(window_);
  }
}

void WebWindow::hide() {
  if (window_) ShowWindow(window_, SW_HIDE);
}

// The foreground is this process's to take: the start that asked allowed it
// (AllowSetForegroundWindow), as the start the person just made could take it.
void WebWindow::bringForward(const Activation&) {
  if (!window_) return;
  if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOW);
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  BringWindowToTop(window_);
  SetForegroundWindow(window_);
  focusView();
}

void WebWindow::setHiddenMark(bool hidden) { presence_.setHiddenMark(hidden); }

}  // namespace shell::webview2
