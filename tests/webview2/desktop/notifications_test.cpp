// The tray's balloon as the notifications' adapter fills it: its text cut to the fields.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>

#include "platform/win32_text.h"
#include "shell/webview2/desktop/notifications.h"

namespace {

std::wstring repeated(const wchar_t* text, int times) {
  std::wstring out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(TrayBalloon, TextFitsTheFields) {
  NOTIFYICONDATAW data{};
  shell::webview2::setBalloonText(data, "下载完成", "C:\\Users\\李\\Downloads\\报告.pdf");
  EXPECT_TRUE(data.uFlags & NIF_INFO);
  EXPECT_EQ(std::wstring(data.szInfoTitle), L"下载完成");
  EXPECT_EQ(std::wstring(data.szInfo), L"C:\\Users\\李\\Downloads\\报告.pdf");

  // Too long: cut with "…" inside the field, never between the halves of a surrogate pair.
  const size_t room = std::size(data.szInfo) - 1;  // 255 characters and the terminator
  for (size_t before : {room - 2, room - 3}) {
    const std::wstring text = repeated(L"a", static_cast<int>(before)) + repeated(L"😀", 10);
    shell::webview2::setBalloonText(data, "t", platform::toUtf8(text));
    const std::wstring shown = data.szInfo;
    ASSERT_LE(shown.size(), room) << before;
    EXPECT_EQ(shown.back(), L'\u2026') << before;
    EXPECT_FALSE(IS_HIGH_SURROGATE(shown[shown.size() - 2])) << before;
  }

  // An empty text takes the balloon away.
  shell::webview2::setBalloonText(data, "", "");
  EXPECT_EQ(data.szInfo[0], L'\0');
}

}  // namespace
