// The WebView2 shell's application without a web view: a runtime handed in through the seam
// whose environment never comes, so that the run loop, the hand-over to the UI thread, the
// quit and the tray are what is tested. The environment's options and user data folder, which
// the runtime is asked with, are checked here too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"
#include "shell/webview2/desktop/tray_events.h"
#include "shell/webview2/window/runtime.h"
#include "win32_support.h"

namespace {

using namespace std::chrono_literals;

// What the stand-in runtime was asked with.
struct Asked {
  std::mutex mutex;
  int environments = 0;
  std::wstring userDataFolder;
  std::wstring scheme;
  BOOL secure = FALSE;
  BOOL authority = FALSE;
  std::vector<std::wstring> allowedOrigins;
};
Asked& asked() {
  static Asked instance;
  return instance;
}

std::wstring takeWide(LPWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

HRESULT STDAPICALLTYPE version(PCWSTR, LPWSTR* out) {
  static const wchar_t text[] = L"131.0.2903.40";
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof text));
  std::memcpy(*out, text, sizeof text);
  return S_OK;
}

// Records the options and never answers: the application runs without a web view.
HRESULT STDAPICALLTYPE
pendingEnvironment(PCWSTR, PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
  std::lock_guard lock(asked().mutex);
  ++asked().environments;
  asked().userDataFolder = folder ? folder : L"";
  ICoreWebView2EnvironmentOptions4* fourth = nullptr;
  if (options && SUCCEEDED(options->QueryInterface(IID_PPV_ARGS(&fourth)))) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    if (SUCCEEDED(fourth->GetCustomSchemeRegistrations(&count, &schemes)) && count == 1) {
      LPWSTR name = nullptr;
      schemes[0]->get_SchemeName(&name);
      asked().scheme = takeWide(name);
      schemes[0]->get_TreatAsSecure(&asked().secure);
      schemes[0]->get_HasAuthorityComponent(&asked().authority);
      UINT32 originCount = 0;
      LPWSTR* origins = nullptr;
      schemes[0]->GetAllowedOrigins(&originCount, &origins);
      asked().allowedOrigins.clear();
      for (UINT32 i = 0; i < originCount; ++i)
        asked().allowedOrigins.push_back(takeWide(origins[i]));
      CoTaskMemFree(origins);
    }
    for (UINT32 i = 0; i < count; ++i) schemes[i]->Release();
    CoTaskMemFree(schemes);
    fourth->Release();
  }
  return S_OK;
}

std::unique_ptr<shell::Application> makeApplication(const shell::AppSettings& settings) {
  shell::webview2::replaceRuntimeEntry({pendingEnvironment, version});
  int argc = 0;
  auto app = shell::createApplication(settings, argc, nullptr);
  EXPECT_TRUE(app.ok());
  return app.ok() ? std::move(*app) : nullptr;
}

shell::AppSettings appSettings() {
  shell::AppSettings settings;
  settings.name = "morvex";
  settings.description = "墨芮帮办";
  settings.qualifier = "morvex";
  return settings;
}

TEST(WebView2Application, DispatchRunsOnTheUiThreadAndQuitsOnceFromManyThreads) {
  auto app = makeApplication(appSettings());
  ASSERT_TRUE(app);
  const DWORD uiThread = GetCurrentThreadId();
  std::atomic<DWORD> dispatchedOn{0};
  std::atomic<bool> nestedRan{false};
  std::atomic<bool> lateRan{false};
  std::thread worker([&] {
    // Handed over before the loop runs: done once it does, and waited for.
    app->dispatch([&] {
      dispatchedOn = GetCurrentThreadId();
      // On the UI thread a dispatch runs at once instead of waiting for itself.
      app->dispatch([&] { nestedRan = true; });
    });
    // Several quits at once, from the application and from outside.
    std::vector<std::thread> quitters;
    for (int i = 0; i < 4; ++i) {
      quitters.emplace_back([&] { app->quit(); });
      quitters.emplace_back([] { shell::quitRunningApplication(); });
    }
    for (auto& t : quitters) t.join();
    app->dispatch([&] { lateRan = true; });
  });
  const auto ran = app->run();
  worker.join();
  EXPECT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(dispatchedOn.load(), uiThread);
  EXPECT_TRUE(nestedRan);
  EXPECT_FALSE(lateRan) << "work handed over after the quit ran";
  // Once the application is gone, a quit from outside finds none.
  app.reset();
  shell::quitRunningApplication();
}

TEST(WebView2Application, EnvironmentOptionsAndProfileFolder) {
  auto settings = appSettings();
  auto app = makeApplication(settings);
  ASSERT_TRUE(app);
  shell::WindowSettings window;
  window.title = "墨芮帮办";
  window.url = "http://127.0.0.1:8080/x";
  (void)app->describeWindow(window);
  std::thread quitter([&] { app->dispatch([&] { app->quit(); }); });
  ASSERT_TRUE(app->run().ok());
  quitter.join();
  std::lock_guard lock(asked().mutex);
  EXPECT_GE(asked().environments, 1);
  EXPECT_EQ(asked().scheme, L"morvex");
  EXPECT_TRUE(asked().secure);
  EXPECT_TRUE(asked().authority);
  EXPECT_EQ(asked().allowedOrigins, std::vector<std::wstring>{L"http://127.0.0.1:8080"});
  // %LOCALAPPDATA%\<program file>\WebView2.
  const std::wstring folder = asked().userDataFolder;
  const std::wstring tail = L"\\morvex_webview2_tests.exe\\WebView2";
  ASSERT_GT(folder.size(), tail.size()) << win32test::utf8(folder);
  EXPECT_EQ(folder.substr(folder.size() - tail.size()), tail) << win32test::utf8(folder);
  wchar_t local[MAX_PATH] = L"";
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  EXPECT_EQ(_wcsicmp(folder.substr(0, folder.size() - tail.size()).c_str(), local), 0)
      << win32test::utf8(folder);
}

// The tray's owner window takes the icon's messages in both layouts and the menu's commands;
// the menu's entries run on tasks of their own, the click on the UI thread.
TEST(WebView2Application, TrayOwnerWindow) {
  auto app = makeApplication(appSettings());
  ASSERT_TRUE(app);
  const DWORD uiThread = GetCurrentThreadId();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> happened;
  auto record = [&](std::string what) {
    std::lock_guard lock(mutex);
    happened.push_back(std::move(what));
    changed.notify_all();
  };
  auto waitFor = [&](size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return happened.size() >= count; });
  };
  shell::TraySettings tray;
  tray.tooltip = "墨芮帮办";
  tray.onClick = [&] { record(GetCurrentThreadId() == uiThread ? "click on ui" : "click off ui"); };
  tray.menu = {
      {"打开墨芮帮办", [&] { record(GetCurrentThreadId() == uiThread ? "open on ui" : "open"); }},
      {"隐藏窗口", [&] { record("hide"); }},
      shell::MenuEntry::separator(),
      {"退出", [&] { record(GetCurrentThreadId() == uiThread ? "quit on ui" : "quit"); }},
  };
  app->describeTray(tray);

  HWND owner = nullptr;
  std::thread driver([&] {
    app->dispatch([&] { owner = FindWindowW(L"morvex.tray", nullptr); });
    if (!owner) {
      app->quit();
      return;
    }
    using shell::webview2::kTrayCallbackMessage;
    PostMessageW(owner, kTrayCallbackMessage, MAKEWPARAM(10, 20), MAKELPARAM(NIN_SELECT, 1));
    waitFor(1);
    PostMessageW(owner, kTrayCallbackMessage, 1, WM_LBUTTONUP);
    waitFor(2);
    // Plain mouse messages beside version 4's own: not a second click.
    PostMessageW(owner, kTrayCallbackMessage, MAKEWPARAM(10, 20), MAKELPARAM(WM_LBUTTONUP, 1));
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(4, 0), 0);
    waitFor(3);
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(1, 0), 0);
    waitFor(4);
    // The separator's place runs nothing.
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(3, 0), 0);
    // Explorer's restart: the icon is added again, the window stays.
    PostMessageW(owner, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    app->dispatch([] {});
    app->quit();
  });
  ASSERT_TRUE(app->run().ok());
  driver.join();
  ASSERT_NE(owner, nullptr) << "no window of class morvex.tray";
  EXPECT_EQ(happened, (std::vector<std::string>{"click on ui", "click on ui", "quit", "open"}));
  EXPECT_FALSE(IsWindow(owner)) << "the tray's window outlived the quit";
}

TEST(WebView2Application, TrayOwnerIsAHiddenTopLevelWindow) {
  auto app = makeApplication(appSettings());
  ASSERT_TRUE(app);
  shell::TraySettings tray;
  tray.tooltip = "墨芮帮办";
  app->describeTray(tray);
  HWND owner = nullptr;
  bool visible = true;
  HWND parent = reinterpret_cast<HWND>(1);
  std::thread driver([&] {
    app->dispatch([&] {
      owner = FindWindowW(L"morvex.tray", nullptr);
      if (owner) {
        visible = IsWindowVisible(owner);
        parent = GetAncestor(owner, GA_PARENT);
      }
    });
    app->quit();
  });
  ASSERT_TRUE(app->run().ok());
  driver.join();
  ASSERT_NE(owner, nullptr);
  EXPECT_FALSE(visible);
  // A top-level window: its parent is the desktop (a message-only window's would not be).
  EXPECT_EQ(parent, GetDesktopWindow());
}

}  // namespace
