// The taskbar's and the apps' theme from the user's registry, and the broadcast of a change.
#include "shell/webview2/desktop/taskbar_theme.h"

#include <gtest/gtest.h>

namespace {

using namespace shell::webview2;

// The taskbar's theme from the user's registry, as the tray icon's variant follows it.
TEST(TaskbarTheme, FromTheRegistry) {
  const wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const wchar_t name[] = L"SystemUsesLightTheme";
  HKEY personalize = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            &personalize, nullptr),
            ERROR_SUCCESS);
  DWORD before = 0;
  DWORD size = sizeof before;
  const bool hadValue = RegQueryValueExW(personalize, name, nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(&before), &size) == ERROR_SUCCESS;
  auto set = [&](DWORD value) {
    RegSetValueExW(personalize, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  };
  set(1);
  EXPECT_TRUE(taskbarIsLight());
  set(0);
  EXPECT_FALSE(taskbarIsLight());
  // Without the value (before Windows 10's light taskbar) the taskbar is dark.
  RegDeleteValueW(personalize, name);
  EXPECT_FALSE(taskbarIsLight());
  if (hadValue) set(before);

  // The apps' theme, for the title bars: light unless the value says dark.
  const wchar_t apps[] = L"AppsUseLightTheme";
  DWORD appsBefore = 0;
  size = sizeof appsBefore;
  const bool hadApps =
      RegQueryValueExW(personalize, apps, nullptr, nullptr, reinterpret_cast<BYTE*>(&appsBefore),
                       &size) == ERROR_SUCCESS;
  const DWORD darkApps = 0;
  RegSetValueExW(personalize, apps, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&darkApps),
                 sizeof darkApps);
  EXPECT_FALSE(appsAreLight());
  RegDeleteValueW(personalize, apps);
  EXPECT_TRUE(appsAreLight());
  if (hadApps)
    RegSetValueExW(personalize, apps, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&appsBefore),
                   sizeof appsBefore);
  RegCloseKey(personalize);

  EXPECT_TRUE(isColourSetChange(reinterpret_cast<LPARAM>(L"ImmersiveColorSet")));
  EXPECT_FALSE(isColourSetChange(reinterpret_cast<LPARAM>(L"intl")));
  EXPECT_FALSE(isColourSetChange(0));
}

}  // namespace
