// The tray icon without a web view: its variant follows the taskbar's theme, not the apps', at
// start and when the theme changes; a TaskbarCreated that finds the icon still there keeps it
// usable. Through Wine's own notification area.
#include "shell/webview2/desktop/tray.h"

#include <gtest/gtest.h>

#include <optional>

#include "shell/core/window/tasks.h"

namespace {

using shell::webview2::Tray;

constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets HKCU's theme values for the test, and puts back what was there when it goes.
class Themes {
 public:
  Themes() {
    RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                    &key_, nullptr);
    system_ = read(L"SystemUsesLightTheme");
    apps_ = read(L"AppsUseLightTheme");
  }
  ~Themes() {
    restore(L"SystemUsesLightTheme", system_);
    restore(L"AppsUseLightTheme", apps_);
    RegCloseKey(key_);
  }
  Themes(const Themes&) = delete;
  Themes& operator=(const Themes&) = delete;

  // The taskbar's (SystemUsesLightTheme) and the apps' (AppsUseLightTheme) light or dark.
  void set(bool taskbarLight, bool appsLight) {
    write(L"SystemUsesLightTheme", taskbarLight ? 1 : 0);
    write(L"AppsUseLightTheme", appsLight ? 1 : 0);
  }

 private:
  std::optional<DWORD> read(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return value;
  }
  void write(const wchar_t* name, DWORD value) {
    RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  void restore(const wchar_t* name, const std::optional<DWORD>& value) {
    if (value)
      write(name, *value);
    else
      RegDeleteValueW(key_, name);
  }

  HKEY key_ = nullptr;
  std::optional<DWORD> system_, apps_;
};

shell::TraySettings traySettings() {
  shell::TraySettings settings;
  settings.tooltip = "墨芮帮办";
  return settings;
}

// What Explorer says to every window when the taskbar is made, and when the person changes the
// theme.
void broadcastTo(HWND window, UINT message, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, 0, lParam, SMTO_ABORTIFHUNG, 5000, &result);
}

// One icon for the suite: each that is added and removed costs Wine's notification area about
// two seconds. It starts with a light taskbar beside dark apps.
class TrayIcon : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    themes_ = new Themes();
    themes_->set(true, false);
    tasks_ = new shell::core::Tasks();
    tray_ = new Tray(traySettings(), *tasks_);
    tray_->create();
  }
  static void TearDownTestSuite() {
    delete tray_;
    delete tasks_;
    delete themes_;
  }
  static HWND window() { return FindWindowW(Tray::kClassName, nullptr); }

  static Themes* themes_;
  static shell::core::Tasks* tasks_;
  static Tray* tray_;
};

Themes* TrayIcon::themes_ = nullptr;
shell::core::Tasks* TrayIcon::tasks_ = nullptr;
Tray* TrayIcon::tray_ = nullptr;

TEST_F(TrayIcon, FollowsTheTaskbarsThemeNotTheApps) {
  EXPECT_TRUE(tray_->lightIcon()) << "a light taskbar, dark apps: the light taskbar's icon";
  ASSERT_NE(window(), nullptr);
  // The person makes the taskbar dark and the apps light (Windows 10's default).
  themes_->set(false, true);
  broadcastTo(window(), WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_FALSE(tray_->lightIcon()) << "a dark taskbar, light apps: the dark taskbar's icon";
}

TEST_F(TrayIcon, ATaskbarCreatedThatFindsTheIconKeepsIt) {
  if (!tray_->showBalloon(1, "测试", "first"))
    GTEST_SKIP() << "the icon could not be added: no notification area";
  ASSERT_NE(window(), nullptr);
  // A broadcast without Explorer's restart: the icon is still there, and adding it again fails.
  broadcastTo(window(), RegisterWindowMessageW(L"TaskbarCreated"));
  EXPECT_TRUE(tray_->showBalloon(2, "测试", "second"))
      << "after TaskbarCreated the icon counts as gone";
}

}  // namespace
