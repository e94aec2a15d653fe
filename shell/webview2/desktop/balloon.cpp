#include "shell/webview2/desktop/balloon.h"

#include <cwchar>
#include <string_view>

#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

// Copies `text` into `field` (of `size` characters with its terminator); a longer text ends
// in "…", never with half of a surrogate pair.
void copyInto(wchar_t* field, size_t size, const std::string& text) {
  std::wstring value = toWide(text);
  if (value.size() >= size) {
    value.resize(size - 2);
    if (!value.empty() && IS_HIGH_SURROGATE(value.back())) value.pop_back();
    value += L'\u2026';
  }
  std::wmemcpy(field, value.c_str(), value.size() + 1);
}

}  // namespace

void setBalloonText(NOTIFYICONDATAW& data, const std::string& title, const std::string& text) {
  data.uFlags |= NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copyInto(data.szInfoTitle, std::size(data.szInfoTitle), title);
  copyInto(data.szInfo, std::size(data.szInfo), text);
}

}  // namespace shell::webview2
