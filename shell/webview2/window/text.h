// Texts of the WebView2 shell: UTF-8 and UTF-16 (platform/win32_text.h, the one conversion of
// the Windows sources), and the one reader of the texts a COM call hands out for its caller
// to free.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/win32_text.h"

namespace shell::webview2 {

using platform::toUtf8;
using platform::toWide;

// How a text handed out is freed: CoTaskMemFree (WebView2's getters, the shell's known
// folders) or SysFreeString (a BSTR, as IUri gives them).
enum class Freed { TaskMemory, SysString };

// A text that a COM call hands out, freed when this goes. Pass put() as the call's
// out-parameter:
//   ComText uri;
//   if (SUCCEEDED(args->get_Uri(uri.put()))) address = uri.utf8();
template <Freed freed = Freed::TaskMemory>
class ComText {
 public:
  ComText() = default;
  ~ComText() { release(); }
  ComText(const ComText&) = delete;
  ComText& operator=(const ComText&) = delete;

  // The out-parameter for a call; a text held before is freed.
  wchar_t** put() {
    release();
    return &text_;
  }
  // Whether a text was handed out (an empty one counts).
  explicit operator bool() const { return text_ != nullptr; }
  // The text; empty when none was handed out.
  std::wstring_view wide() const {
    if (!text_) return {};
    if constexpr (freed == Freed::SysString) return {text_, SysStringLen(text_)};
    return text_;
  }
  std::string utf8() const { return toUtf8(wide()); }

 private:
  void release() {
    if (!text_) return;
    if constexpr (freed == Freed::SysString)
      SysFreeString(text_);
    else
      CoTaskMemFree(text_);
    text_ = nullptr;
  }

  wchar_t* text_ = nullptr;
};

}  // namespace shell::webview2
