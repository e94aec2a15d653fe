// What the person is told of a download, from every shell: the saved one's place, the failed
// one's name and reason, each reason in its own words.
#include "shell/core/page/downloads.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using shell::core::DownloadFailure;

TEST(Downloads, SavedAndFailed) {
  const auto saved = shell::core::downloadSaved("C:\\Users\\李\\Downloads\\报告.pdf");
  EXPECT_EQ(saved.title, "下载完成");
  EXPECT_EQ(saved.body, "C:\\Users\\李\\Downloads\\报告.pdf");
  EXPECT_TRUE(saved.tag.empty()) << "a download replaces no other message";

  const auto failed = shell::core::downloadFailed("_con.txt", DownloadFailure::NoSpace);
  EXPECT_EQ(failed.title, "下载失败");
  EXPECT_EQ(failed.body, "_con.txt：磁盘空间不足");
}

TEST(Downloads, EachReasonHasItsWords) {
  const struct {
    DownloadFailure reason;
    const char* text;
  } table[] = {
      {DownloadFailure::AccessDenied, "没有写入权限"},
      {DownloadFailure::NoSpace, "磁盘空间不足"},
      {DownloadFailure::NameTooLong, "文件名过长"},
      {DownloadFailure::TooLarge, "文件过大"},
      {DownloadFailure::Blocked, "文件被系统拦截"},
      {DownloadFailure::Incomplete, "文件不完整"},
      {DownloadFailure::WriteFailed, "无法写入文件"},
      {DownloadFailure::NetworkTimeout, "网络超时"},
      {DownloadFailure::ConnectionLost, "网络连接中断"},
      {DownloadFailure::ServerUnreachable, "无法连接服务器"},
      {DownloadFailure::NotOnServer, "服务器上没有该文件"},
      {DownloadFailure::NotAllowed, "没有下载权限"},
      {DownloadFailure::CertificateProblem, "服务器证书有误"},
      {DownloadFailure::Cancelled, "下载已取消"},
      {DownloadFailure::NoFolder, "无法创建下载文件夹"},
      {DownloadFailure::CannotSave, "无法保存文件"},
      {DownloadFailure::Other, "下载出错"},
  };
  std::set<std::string> texts;
  for (const auto& row : table) {
    EXPECT_EQ(shell::core::downloadFailureText(row.reason), row.text);
    texts.insert(row.text);
  }
  EXPECT_EQ(texts.size(), std::size(table)) << "two reasons share their words";
}

}  // namespace
