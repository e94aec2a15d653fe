// UTF-8 and UTF-16 for the stand-in's records and scripts, and the strings its getters hand out.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/win32_text.h"

namespace standin {

// A null text, which a host should never hand over, shows in the record as "(null)".
inline std::string utf8(const wchar_t* text) {
  return text == nullptr ? "(null)" : platform::toUtf8(text);
}

inline std::string utf8(const std::wstring& text) { return platform::toUtf8(text); }

inline std::wstring wide(const std::string& text) { return platform::toWide(text); }

// A string the caller frees with CoTaskMemFree, as WebView2's getters hand them out.
inline HRESULT taskString(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

}  // namespace standin
