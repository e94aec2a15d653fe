// A window of the shell: a Win32 top-level window (class morvex.window) with a WebView2
// controller filling its client area.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/core/desktop/notifications.h"
#include "shell/core/page/site.h"
#include "shell/core/window/presence.h"
#include "shell/shell.h"
#include "shell/webview2/com.h"
#include "shell/webview2/events.h"
#include "shell/webview2/window/bridge.h"

namespace shell::webview2 {

class PageRecovery;

class WebWindow : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  inline static constexpr wchar_t kClassName[] = L"morvex.window";

  struct Wiring {
    AssetHandler assetHandler;
    Operations operations;
    core::Tasks* tasks = nullptr;
    UiThread* ui = nullptr;
    HICON icon = nullptr;
    // The web view could not be made: the run ends with this line.
    std::function<void(const std::string&)> failed;
    // The person closed the window (the system menu, Alt+F4, the frame's close button).
    std::function<void()> closed;
    // The runtime's browser process behind `environment` is gone: a new environment is made
    // and handed to remakeView.
    std::function<void(ICoreWebView2Environment* environment)> browserLost;
    // The shell's notifications: downloads and the page's own; outlives the view.
    core::NotificationPresenter* notifications = nullptr;
  };

  explicit WebWindow(WindowSettings settings);
  ~WebWindow() override;

  const WindowSettings& settings() const { return settings_; }
  HWND handle() const { return window_; }

  // Makes the window, invisible, and its web view on `environment`. On the UI thread.
  void create(ICoreWebView2Environment* environment, Wiring wiring);
  // Makes the web view again on a new `environment`, after the browser process was lost; the
  // page shown then comes back. On the UI thread.
  void remakeView(ICoreWebView2Environment* environment);
  // Closes the web view and destroys the window. On the UI thread.
  void destroy();

  bool exists() const override;
  bool isMinimised() const override;
  bool isMaximised() const override;
  void minimise() override;
  void maximise() override;
  void restore() override;
  void focusView() override;
  void show() override;
  void hide() override;
  void bringForward(const Activation& activation) override;
  void setHiddenMark(bool hidden) override;
  core::Presence& presence() { return presence_; }

 private:
  LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void place();
  void requestView();
  HRESULT controllerCreated(HRESULT result, ICoreWebView2Controller* controller);
  void fitView();
  void firstLoadFinished();

  WindowSettings settings_;
  // The web service's site: that of the start page and of where its loads lead (the page's
  // recovery learns it). Its new windows open in place, its pages may notify.
  std::shared_ptr<core::ServiceSite> serviceSite_;
  Wiring wiring_;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<PageRecovery> recovery_;
  bool loadedOnce_ = false;
  core::Presence presence_;
  // The view's events that the window follows; cleared when the view goes. Last, so that it
  // goes first: no handler of it runs once the window's other members are gone.
  Subscriptions subscriptions_;
};

}  // namespace shell::webview2
