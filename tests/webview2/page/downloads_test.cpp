// Where a download is saved, without a web view: the core's safe name, numbered past the files
// there and the downloads under way.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/win32_text.h"
#include "shell/webview2/page/downloads.h"

namespace {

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
