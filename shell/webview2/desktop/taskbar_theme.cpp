#include "shell/webview2/desktop/taskbar_theme.h"

#include <cwchar>

namespace shell::webview2 {

bool taskbarIsLight() {
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS read = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return read == ERROR_SUCCESS && value != 0;
}

bool isColourSetChange(LPARAM lParam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lParam);
  return area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

}  // namespace shell::webview2
