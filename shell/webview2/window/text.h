// UTF-8 and UTF-16 (Windows' wide strings) for the WebView2 shell.
#pragma once

#include <string>
#include <string_view>

namespace shell::webview2 {

std::wstring toWide(std::string_view text);
std::string toUtf8(std::wstring_view text);
// A text the runtime handed over (CoTaskMemAlloc), read and freed; null reads as "".
std::string takeString(wchar_t* text);

}  // namespace shell::webview2
