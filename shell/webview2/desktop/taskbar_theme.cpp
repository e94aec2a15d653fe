#include "shell/webview2/desktop/taskbar_theme.h"

#include <cwchar>
#include <optional>

namespace shell::webview2 {

namespace {

std::optional<DWORD> personalizeValue(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", name,
                   RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

}  // namespace

bool taskbarIsLight() { return personalizeValue(L"SystemUsesLightTheme").value_or(0) != 0; }

bool appsAreLight() { return personalizeValue(L"AppsUseLightTheme").value_or(1) != 0; }

bool isColourSetChange(LPARAM lParam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lParam);
  return area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

}  // namespace shell::webview2
