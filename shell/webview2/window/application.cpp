// The WebView2 implementation of the shell's application: a Win32 message loop on the main
// thread, one WebView2 environment for every window, and the tray.
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "shell/core/page/crash_reload.h"
#include "shell/shell.h"
#include "shell/tasks.h"
#include "shell/webview2/desktop/icon.h"
#include "shell/webview2/desktop/tray.h"
#include "shell/webview2/page/language.h"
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

// The web view's user data (cookies, storage, cache) between runs: in the local application
// data folder (the default, beside the program, is not writable under Program Files), in a
// folder named after the program file.
std::wstring userDataFolder() {
  std::filesystem::path root;
  PWSTR known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known)
    root = known;
  CoTaskMemFree(known);
  if (root.empty())
    if (auto local = platform::environmentVariable("LOCALAPPDATA"))
      root = std::filesystem::path(toWide(*local));
  std::filesystem::path name = L"morvex.exe";
  if (auto self = platform::ownProgramPath()) name = self->filename();
  return (root / name / L"WebView2").wstring();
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

// The application that a quit from outside reaches. Such a request comes on a thread of its
// own at any moment, also while the application is being destroyed or after; this is never
// destroyed, so that it outlives every such thread.
struct Current {
  std::mutex mutex;
  Application* app = nullptr;
};

Current& current() {
  static auto* instance = new Current();
  return *instance;
}

class WebView2Application : public Application {
 public:
  WebView2Application(const AppSettings& settings, RuntimeEntry runtime)
      : settings_(settings), runtime_(runtime) {
    std::lock_guard lock(current().mutex);
    if (!current().app) current().app = this;
  }

  ~WebView2Application() override {
    // A quit from outside may be under way, waiting for the UI thread: it is served while
    // this application stops being reachable.
    while (!current().mutex.try_lock()) {
      ui_.serve();
      Sleep(1);
    }
    if (current().app == this) current().app = nullptr;
    current().mutex.unlock();
    shutDown_ = true;
    drainTasks();
    ui_.close();
    tray_.reset();
    for (auto& window : windows_) window->destroy();
    if (icon_) DestroyIcon(icon_);
  }

  std::shared_ptr<Window> describeWindow(const WindowSettings& settings) override {
    auto window = std::make_shared<WebWindow>(settings);
    windows_.push_back(window);
    return window;
  }

  void describeTray(const TraySettings& settings) override {
    traySettings_ = settings;
    hasTray_ = true;
  }

  platform::Status run() override {
    running_ = true;
    icon_ = drawIcon(GetSystemMetrics(SM_CXICON), false);
    if (hasTray_) {
      tray_ = std::make_unique<Tray>(traySettings_, tasks_);
      tray_->create();
    }
    createEnvironment();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // However the loop ends, the tasks still running end first, before anything they may use
    // goes: the host's objects live only until the run returns.
    shutDown_ = true;
    drainTasks();
    ui_.close();
    tray_.reset();
    for (auto& window : windows_) window->destroy();
    running_ = false;
    if (!failure_.empty()) return platform::Error{failure_};
    return {};
  }

  void quit() override {
    if (!running_) return;
    ui_.run([this] { shutDownOnUiThread(); });
  }

  void dispatch(const std::function<void()>& work) override {
    if (shutDown_) return;
    // Work handed over just before the shutdown may reach the UI thread after it.
    ui_.run([this, &work] {
      if (!shutDown_) work();
    });
  }

 private:
  // Once: the tray goes, the windows close and the loop ends.
  void shutDownOnUiThread() {
    if (shutDown_.exchange(true)) return;
    if (tray_) tray_->remove();
    for (auto& window : windows_) window->destroy();
    PostQuitMessage(0);
  }

  void fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
    shutDownOnUiThread();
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
    if (shutDown_ || !lost || lost != environment_.Get()) return;
    environment_.Reset();
    if (!browserRestarts_.take(core::CrashReloadBudget::Clock::now())) {
      fail("the web view's browser process keeps ending");
      return;
    }
    createEnvironment();
  }

  void environmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
    if (shutDown_) return;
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
      wiring.balloons = balloonSink();
      wiring.closed = [this, window = std::weak_ptr<WebWindow>(window)] {
        if (auto closing = window.lock()) closing->destroy();
        if (settings_.quitOnLastWindowClosed && !anyWindowLeft()) shutDownOnUiThread();
      };
      wiring.browserLost = [this](ICoreWebView2Environment* lost) { browserLost(lost); };
      window->create(environment, std::move(wiring));
    }
  }

  // The tray, looked up when a balloon is shown: it goes before the windows.
  BalloonSink balloonSink() {
    return BalloonSink{[this](Balloon balloon) -> std::uint64_t {
                         return tray_ ? tray_->showBalloon(std::move(balloon)) : 0;
                       },
                       [this](std::uint64_t id) {
                         if (tray_) tray_->withdrawBalloon(id);
                       }};
  }

  bool anyWindowLeft() const {
    for (const auto& window : windows_)
      if (window->exists()) return true;
    return false;
  }

  // The tasks wait for the UI thread to do their window work, so it goes on handing work out.
  void drainTasks() {
    tasks_.drain([this] {
      ui_.serve();
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    });
  }

  AppSettings settings_;
  RuntimeEntry runtime_;
  // Gone with the application: a runtime's late answer finds it no more.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  UiThread ui_;
  Tasks tasks_;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  ComPtr<ICoreWebView2Environment> environment_;
  bool viewsMade_ = false;
  core::CrashReloadBudget browserRestarts_;
  TraySettings traySettings_;
  bool hasTray_ = false;
  std::unique_ptr<Tray> tray_;
  HICON icon_ = nullptr;
  std::string failure_;
  std::atomic<bool> running_{false};
  std::atomic<bool> shutDown_{false};
};

}  // namespace

void quitRunningApplication() {
  std::lock_guard lock(current().mutex);
  if (current().app) current().app->quit();
}

platform::Result<std::unique_ptr<Application>> createApplication(const AppSettings& settings,
                                                                 int& argc, char** argv) {
  (void)argc;
  (void)argv;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto runtime = webview2::openRuntime();
  if (!runtime) {
    // The process ends here with status 1, as for a window system that cannot start.
    if (settings.startFailed) settings.startFailed(runtime.error());
    showStartFailure(settings.description.empty() ? settings.name : settings.description,
                     runtime.error());
    std::fflush(stderr);
    std::exit(1);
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
