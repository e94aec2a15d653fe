// The WebView2 shell's page pieces that need no web view: the tray balloon's messages and
// text, and where a download is saved.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>

#include "platform/win32_text.h"
#include "shell/webview2/desktop/balloon.h"
#include "shell/webview2/desktop/tray_events.h"
#include "shell/webview2/page/downloads.h"

namespace {

using shell::webview2::decodeTrayMessage;
using shell::webview2::TrayEvent;

TEST(TrayBalloon, ClickAndGoingInEitherLayout) {
  const struct {
    const char* name;
    WPARAM wParam;
    LPARAM lParam;
    TrayEvent::Kind kind;
  } cases[] = {
      {"v4 click", MAKEWPARAM(10, 20), MAKELPARAM(NIN_BALLOONUSERCLICK, 1),
       TrayEvent::BalloonClick},
      {"v4 timeout", 0, MAKELPARAM(NIN_BALLOONTIMEOUT, 1), TrayEvent::BalloonGone},
      {"v4 hidden", 0, MAKELPARAM(NIN_BALLOONHIDE, 1), TrayEvent::BalloonGone},
      {"v4 shown", 0, MAKELPARAM(NIN_BALLOONSHOW, 1), TrayEvent::BalloonShown},
      {"v4 other icon", 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 2), TrayEvent::None},
      {"old click", 1, NIN_BALLOONUSERCLICK, TrayEvent::BalloonClick},
      {"old timeout", 1, NIN_BALLOONTIMEOUT, TrayEvent::BalloonGone},
      {"old shown", 1, NIN_BALLOONSHOW, TrayEvent::BalloonShown},
      {"old other icon", 2, NIN_BALLOONUSERCLICK, TrayEvent::None},
  };
  for (const auto& c : cases) {
    const TrayEvent event = decodeTrayMessage(c.wParam, c.lParam);
    EXPECT_EQ(event.kind, c.kind) << c.name;
  }
}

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

class DownloadTarget : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = std::filesystem::path(temp) /
             (L"morvex-download-test-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void touch(const wchar_t* name) { std::ofstream(folder / name) << "x"; }

  std::filesystem::path folder;
};

TEST_F(DownloadTarget, SafeAndFree) {
  touch(L"report.pdf");
  touch(L"Report (1).PDF");  // names differ only in case: the same file on Windows
  std::filesystem::create_directory(folder / L"data");
  const std::set<std::wstring> none;
  struct Case {
    const wchar_t* suggested;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\Users\\x\\Downloads\\report.pdf", L"report (2).pdf"},
      {L"C:\\Users\\x\\Downloads\\报告.docx", L"报告.docx"},
      {L"C:\\Users\\x\\Downloads\\..\\..\\Windows\\con.txt", L"_con.txt"},
      {L"C:\\Users\\x\\Downloads\\a:b?.txt", L"a_b_.txt"},
      {L"C:\\Users\\x\\Downloads\\data", L"data (1)"},  // a folder takes its name too
      {L"", L"download"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::webview2::downloadTarget(folder, c.suggested, none), folder / c.expected)
        << platform::toUtf8(c.suggested);
}

TEST_F(DownloadTarget, PassesDownloadsUnderWay) {
  std::set<std::wstring> reserved;
  const auto first = shell::webview2::downloadTarget(folder, L"x\\file.zip", reserved);
  EXPECT_EQ(first, folder / L"file.zip");
  reserved.insert(shell::webview2::foldedPath(first));
  const auto second = shell::webview2::downloadTarget(folder, L"x\\FILE.zip", reserved);
  EXPECT_EQ(second, folder / L"FILE (1).zip");
  reserved.insert(shell::webview2::foldedPath(second));
  EXPECT_EQ(shell::webview2::downloadTarget(folder, L"x\\file.zip", reserved),
            folder / L"file (2).zip");
}

}  // namespace
