// Downloads in a real engine: saved without a dialog into the user's download folder under a
// safe name that takes no existing file's place, written under a partial name until complete,
// and announced with a short message.
#include "shell/qt/page/downloads.h"

#include <QDir>
#include <QFile>
#include <QWebEnginePage>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine_support.h"
#include "test_desktop.h"
#include "test_site.h"

namespace {

namespace fs = std::filesystem;
using enginetest::evaluate;
using enginetest::waitUntil;

struct NameCase {
  const char* name;
  QString suggested;
  QString expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// The rule itself is tabled in the core's tests; these cases show that a name goes through the
// engine's text and back whole (characters beyond ASCII, the byte limit counted in UTF-8).
class SafeFileName : public testing::TestWithParam<NameCase> {};

TEST_P(SafeFileName, IsSafeEverywhere) {
  EXPECT_EQ(shell::qt::safeFileName(GetParam().suggested), GetParam().expected);
}

const QString kLong = QString(300, QChar(0x957f)) + ".pdf";
const QString kLongCut = QString(65, QChar(0x957f)) + ".pdf";

INSTANTIATE_TEST_SUITE_P(Table, SafeFileName,
                         testing::Values(NameCase{"plain", "report.pdf", "report.pdf"},
                                         NameCase{"chinese", "报告 2024.pdf", "报告 2024.pdf"},
                                         NameCase{"parent_folders", "../../etc/passwd", "passwd"},
                                         NameCase{"right_to_left_override",
                                                  QString("report") + QChar(0x202e) + "fdp.exe",
                                                  "reportfdp.exe"},
                                         NameCase{"empty", "", "download"},
                                         NameCase{"long", kLong, kLongCut}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Message {
  QString title, body;
  bool operator==(const Message&) const = default;
};
void PrintTo(const Message& m, std::ostream* os) {
  *os << m.title.toStdString() << " / " << m.body.toStdString();
}

fs::path downloadFolder() { return fs::path(std::getenv("HOME")) / "Downloads"; }

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    names.push_back(reinterpret_cast<const char*>(entry.path().filename().u8string().c_str()));
  std::sort(names.begin(), names.end());
  return names;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadsBase {
 protected:
  DownloadsBase() {
    std::error_code ignored;
    fs::remove_all(downloadFolder(), ignored);
    site_.start();
    page_ = engine_.newPage();
    shell::qt::saveDownloads(page_->profile(), presenter_);
  }
  bool open() { return engine_.load(page_, QUrl(QString::fromStdString(site_.url() + "/"))); }
  // Starts a download of `path` as a navigation of the page.
  void navigate(const std::string& path) {
    evaluate(page_, QString::fromStdString("location.href = '" + path + "'; 0"));
  }
  bool waitMessages(size_t n) {
    return waitUntil([&] { return messages_.size() >= n; }, 20000);
  }

  enginetest::TestSite site_;
  // Before the engine, so that it outlives the profile: from Qt 6.8 on, the profile cancels
  // the downloads it still holds as it goes, and a download that had not ended is announced
  // then.
  std::vector<Message> messages_;
  enginetest::TestDesktop desktop_{
      [this](shell::core::NotificationId, const shell::core::Notification& notification) {
        messages_.push_back({QString::fromStdString(notification.title),
                             QString::fromStdString(notification.body)});
      }};
  shell::core::NotificationPresenter presenter_{desktop_};
  enginetest::Engine engine_{[](const shell::AssetRequest&) { return shell::AssetResponse{}; }};
  QWebEnginePage* page_ = nullptr;
};

struct DownloadCase {
  const char* name;
  std::string suggested;  // UTF-8, sent as the attachment's file name
  std::string expected;   // UTF-8, the file in the download folder
};

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class Download : public DownloadsBase, public testing::TestWithParam<DownloadCase> {};

TEST_P(Download, LandsInTheDownloadFolderUnderASafeName) {
  const DownloadCase& c = GetParam();
  ASSERT_TRUE(open());
  navigate(enginetest::TestSite::fileQuery(c.suggested, 3000));
  ASSERT_TRUE(waitMessages(1));
  EXPECT_EQ(messages_[0], (Message{"下载完成", QString::fromStdString(c.expected)}));
  EXPECT_EQ(filesIn(downloadFolder()), std::vector<std::string>{c.expected});
  EXPECT_EQ(
      contents(downloadFolder() / fs::path(std::u8string(c.expected.begin(), c.expected.end()))),
      enginetest::TestSite::body(3000));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Download,
    testing::Values(DownloadCase{"plain", "report.pdf", "report.pdf"},
                    DownloadCase{"chinese", "报告.pdf", "报告.pdf"},
                    DownloadCase{"parent_folders", "../../escape.sh", "escape.sh"},
                    DownloadCase{"windows_folders", "..\\..\\escape.bat", "escape.bat"},
                    DownloadCase{"reserved", "CON.txt", "_CON.txt"},
                    DownloadCase{"forbidden", "a:b|c?.txt", "a_b_c_.txt"},
                    DownloadCase{"trailing_dots", "notes...", "notes"},
                    DownloadCase{"hidden", ".profile", "profile"}),
    [](const auto& info) { return std::string(info.param.name); });

class Downloads : public DownloadsBase, public testing::Test {};

TEST_F(Downloads, NeverReplaceAFileButNumberTheName) {
  fs::create_directories(downloadFolder());
  std::ofstream(downloadFolder() / "report.pdf") << "mine";
  ASSERT_TRUE(open());
  for (size_t n = 1; n <= 2; ++n) {
    navigate(enginetest::TestSite::fileQuery("report.pdf", 100 * n));
    ASSERT_TRUE(waitMessages(n));
  }
  EXPECT_EQ(messages_,
            (std::vector<Message>{{"下载完成", "report (1).pdf"}, {"下载完成", "report (2).pdf"}}));
  EXPECT_EQ(filesIn(downloadFolder()),
            (std::vector<std::string>{"report (1).pdf", "report (2).pdf", "report.pdf"}));
  EXPECT_EQ(contents(downloadFolder() / "report.pdf"), "mine");
  EXPECT_EQ(contents(downloadFolder() / "report (2).pdf"), enginetest::TestSite::body(200));
}

TEST_F(Downloads, HalfDoneFileNeverCarriesTheFinalName) {
  ASSERT_TRUE(open());
  navigate("/held");
  ASSERT_TRUE(waitUntil([&] { return site_.heldHalfSent(); }));
  // The engine may add a partial suffix of its own; the final name is free either way.
  auto underway = [] {
    const auto files = filesIn(downloadFolder());
    return files.size() == 1 && files[0].rfind("held.bin.part", 0) == 0;
  };
  ASSERT_TRUE(waitUntil(underway));
  enginetest::pump(500);
  EXPECT_TRUE(underway()) << testing::PrintToString(filesIn(downloadFolder()));
  EXPECT_TRUE(messages_.empty());
  site_.release();
  ASSERT_TRUE(waitMessages(1));
  EXPECT_EQ(messages_[0], (Message{"下载完成", "held.bin"}));
  EXPECT_EQ(filesIn(downloadFolder()), std::vector<std::string>{"held.bin"});
  EXPECT_EQ(contents(downloadFolder() / "held.bin"), enginetest::TestSite::body(200000));
}

TEST_F(Downloads, EveryKindOfDownloadIsSaved) {
  site_.setPage("/", R"(<!doctype html><title>Saved page</title><p>content
    <a id=attachment href='/file?size=10&name=linked.txt'>attachment</a>
    <a id=named download='named.txt' href='/plain'>named</a>
    <script>
      function byScript() {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['made by script'], {type: 'text/plain'}));
        a.download = 'script.txt';
        document.body.appendChild(a);
        a.click();
      }
    </script>)");
  site_.setPage("/plain", "plain text");
  ASSERT_TRUE(open());
  evaluate(page_, "document.getElementById('attachment').click(); 0");
  ASSERT_TRUE(waitMessages(1));
  evaluate(page_, "document.getElementById('named').click(); 0");
  ASSERT_TRUE(waitMessages(2));
  evaluate(page_, "byScript(); 0");
  ASSERT_TRUE(waitMessages(3));
  page_->triggerAction(QWebEnginePage::SavePage);
  ASSERT_TRUE(waitMessages(4));
  EXPECT_EQ(messages_, (std::vector<Message>{{"下载完成", "linked.txt"},
                                             {"下载完成", "named.txt"},
                                             {"下载完成", "script.txt"},
                                             {"下载完成", "Saved page.mhtml"}}));
  EXPECT_EQ(contents(downloadFolder() / "linked.txt"), enginetest::TestSite::body(10));
  EXPECT_EQ(contents(downloadFolder() / "named.txt"), "plain text");
  EXPECT_EQ(contents(downloadFolder() / "script.txt"), "made by script");
  EXPECT_NE(contents(downloadFolder() / "Saved page.mhtml").find("content"), std::string::npos);
  EXPECT_EQ(filesIn(downloadFolder()).size(), 4u);
}

TEST_F(Downloads, FailureIsAnnouncedAndLeavesNoFile) {
  ASSERT_TRUE(open());
  navigate("/cut");
  ASSERT_TRUE(waitMessages(1));
  EXPECT_EQ(messages_[0].title, "下载失败");
  EXPECT_EQ(messages_[0].body, "cut.bin：网络连接中断");
  EXPECT_EQ(filesIn(downloadFolder()), std::vector<std::string>{});

  // A download folder that cannot be made: a file takes its name.
  fs::remove_all(downloadFolder());
  std::ofstream(downloadFolder()) << "not a folder";
  navigate(enginetest::TestSite::fileQuery("x.bin", 10));
  ASSERT_TRUE(waitMessages(2));
  EXPECT_EQ(messages_[1], (Message{"下载失败", "x.bin：无法创建下载文件夹"}));
  EXPECT_EQ(contents(downloadFolder()), "not a folder");
  fs::remove(downloadFolder());
}

}  // namespace
