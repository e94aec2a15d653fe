// The WebView2 implementation of the shell's application: a Win32 message loop on the main
// thread, one WebView2 environment for every window, and the tray.
#include "shell/core/window/application.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "shell/core/desktop/notifications.h"
#include "shell/core/page/recovery.h"
#include "shell/shell.h"
#include "shell/webview2/desktop/icon.h"
#include "shell/webview2/desktop/language.h"
#include "shell/webview2/desktop/notifications.h"
#include "shell/webview2/desktop/tray.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/bridge.h"
#include "shell/webview2/window/in_app.h"
#include "shell/webview2/window/runtime.h"
#include "shell/webview2/window/runtime_missing.h"
#include "shell/webview2/window/text.h"
#include "shell/webview2/window/ui_thread.h"
#include "shell/webview2/window/web_window.h"

namespace shell {

namespace {

using namespace webview2;

// The web view's user data (cookies, storage, cache) between runs, in the profile's folder.
std::wstring userDataFolder() {
  if (auto folder = profileFolder()) return (*folder / L"WebView2").wstring();
  return (std::filesystem::path(L"morvex.exe") / L"WebView2").wstring();
}

// A person starting the program from its shortcut sees no console (it closes with the
// program), so a failed start shows its line in a message box too; not for a program whose
// standard input is not a console (a script's, a test's), nor with MORVEX_NO_MESSAGE_BOX=1.
void showStartFailure(const std::string& title, const std::string& text) {
  if (platform::environmentVariable("MORVEX_NO_MESSAGE_BOX").value_or("") == "1") return;
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
  showRuntimeMissing(title, text);
}

class WebView2Application : public core::ApplicationWith<WebWindow> {
 public:
  WebView2Application(const AppSettings& settings, RuntimeEntry runtime)
      : settings_(settings), runtime_(runtime), notifications_(trayNotifications_) {}

  ~WebView2Application() override {
    leave();
    ui_.close();
    removeTray();
    for (auto& window : windows_) window->destroy();
    if (icon_) DestroyIcon(icon_);
  }

  platform::Status run() override {
    setRunning(true);
    icon_ = drawIcon(GetSystemMetrics(SM_CXICON), false);
    if (traySettings_) {
      tray_ = std::make_unique<Tray>(*traySettings_, tasks_,
                                     [this](std::uint64_t balloon, bool clicked) {
                                       trayNotifications_.balloonEnded(balloon, clicked);
                                     });
      tray_->create();
      trayNotifications_.setTray(tray_.get());
    }
    createEnvironment();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // However the loop ends, the tasks still running end first, before anything they may use
    // goes: the host's objects live only until the run returns.
    runEnded();
    ui_.close();
    removeTray();
    for (auto& window : windows_) window->destroy();
    setRunning(false);
    if (!failure_.empty()) return platform::Error{failure_};
    return {};
  }

 private:
  void runOnUiThread(const std::function<void()>& work) override { ui_.run(work); }

  void serveUiThread() override {
    ui_.serve();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  // The tray goes, the windows close and the loop ends.
  void closeAndEndRun() override {
    if (tray_) tray_->remove();
    for (auto& window : windows_) window->destroy();
    PostQuitMessage(0);
  }

  void removeTray() {
    if (tray_) tray_->remove();
    trayNotifications_.setTray(nullptr);
    tray_.reset();
  }

  void fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
    shutDown();
  }

  void createEnvironment() {
    // Pages of the windows' start origins may request the in-app origin's addresses.
    std::vector<std::string> origins;
    for (auto& window : windows_) {
      const std::string origin = originOf(resolveStartPage(window->settings().url));
      if (!origin.empty() && !isInAppOrigin(origin)) origins.push_back(origin);
    }
    auto options = environmentOptions(origins);
    // The runtime's own texts in the person's display language.
    if (const std::wstring language = displayLanguage(); !language.empty())
      options->put_Language(language.c_str());
    const std::wstring folder = userDataFolder();
    const HRESULT asked = runtime_.createEnvironment(
        nullptr, folder.c_str(), options.Get(),
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this, alive = std::weak_ptr<bool>(alive_)](
                HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
              if (alive.lock()) environmentCreated(result, environment);
              return S_OK;
            })
            .Get());
    if (FAILED(asked)) environmentCreated(asked, nullptr);
  }

  // The browser process behind `lost` ended: every view on it is gone. A new environment is
  // made (once, however many windows report it), and each window's view again on it; a
  // browser that keeps ending ends the run instead of looping.
  void browserLost(ICoreWebView2Environment* lost) {
    if (isShutDown() || !lost || lost != environment_.Get()) return;
    environment_.Reset();
    if (!browserRestarts_.take(core::CrashReloadBudget::Clock::now())) {
      fail("the web view's browser process keeps ending");
      return;
    }
    createEnvironment();
  }

  void environmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
    if (isShutDown()) return;
    if (FAILED(result) || !environment) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
      fail(std::string("cannot start the web view (error ") + code + ")");
      return;
    }
    const bool again = viewsMade_;
    viewsMade_ = true;
    environment_ = environment;
    if (again) {
      for (auto& window : windows_)
        if (window->exists()) window->remakeView(environment);
      return;
    }
    const Operations operations = qualifiedOperations(settings_.services, settings_.qualifier);
    for (auto& window : windows_) {
      WebWindow::Wiring wiring;
      wiring.assetHandler = settings_.assetHandler;
      wiring.operations = operations;
      wiring.tasks = &tasks_;
      wiring.ui = &ui_;
      wiring.icon = icon_;
      wiring.failed = [this](const std::string& why) { fail(why); };
      wiring.notifications = &notifications_;
      wiring.closed = [this, window = std::weak_ptr<WebWindow>(window)] {
        if (auto closing = window.lock()) closing->destroy();
        if (settings_.quitOnLastWindowClosed && !anyWindowLeft()) shutDown();
      };
      wiring.browserLost = [this](ICoreWebView2Environment* lost) { browserLost(lost); };
      window->create(environment, std::move(wiring));
    }
  }

  bool anyWindowLeft() const {
    for (const auto& window : windows_)
      if (window->exists()) return true;
    return false;
  }

  AppSettings settings_;
  RuntimeEntry runtime_;
  // Gone with the application: a runtime's late answer finds it no more.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  UiThread ui_;
  ComPtr<ICoreWebView2Environment> environment_;
  bool viewsMade_ = false;
  core::CrashReloadBudget browserRestarts_;
  // The tray's balloons, while there is a tray; the presenter outlives the windows' views.
  TrayNotifications trayNotifications_;
  core::NotificationPresenter notifications_;
  std::unique_ptr<Tray> tray_;
  HICON icon_ = nullptr;
  std::string failure_;
};

}  // namespace

platform::Result<std::filesystem::path> profileFolder() {
  std::filesystem::path root;
  ComText known;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, known.put())) && known)
    root = std::filesystem::path(known.wide());
  if (root.empty())
    if (auto local = platform::environmentVariable("LOCALAPPDATA"))
      root = std::filesystem::path(webview2::toWide(*local));
  if (root.empty()) return platform::Error{"no local application-data folder"};
  std::filesystem::path name = L"morvex.exe";
  if (auto self = platform::ownProgramPath()) name = self->filename();
  return root / name;
}

platform::Result<std::unique_ptr<Application>> createApplication(const AppSettings& settings,
                                                                 int& argc, char** argv) {
  (void)argc;
  (void)argv;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto runtime = webview2::openRuntime();
  if (!runtime) {
    showStartFailure(settings.description.empty() ? settings.name : settings.description,
                     runtime.error());
    return platform::Error{runtime.error()};
  }
  // Started from its shortcut, the program gets a console of its own, which would stand empty
  // beside the window: it is hidden. A console shared with a shell (cmd, PowerShell) stays.
  DWORD processes[2];
  if (HWND console = GetConsoleWindow(); console && GetConsoleProcessList(processes, 2) == 1)
    ShowWindow(console, SW_HIDE);
  std::unique_ptr<Application> app = std::make_unique<WebView2Application>(settings, *runtime);
  return app;
}

}  // namespace shell
