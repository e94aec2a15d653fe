#include "shell/webview2/desktop/language.h"

#include <windows.h>

#include <vector>

namespace shell::webview2 {

std::wstring displayLanguage() {
  // The list the person ordered in the settings, as tags: a double-null-terminated list.
  ULONG count = 0;
  ULONG size = 0;
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 1) {
    std::vector<wchar_t> names(size);
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) &&
        names[0] != L'\0')
      return names.data();
  }
  // Older systems: the user's display language as a language identifier.
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, 0) > 0)
    return name;
  return {};
}

}  // namespace shell::webview2
