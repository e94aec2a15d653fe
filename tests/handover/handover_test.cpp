// The shell page's hand-over against the real stand-ins: morvex-web on a free loopback port,
// morvex-agent logged in to it on the local agent's fixed address (127.0.0.1:17891, where the
// shell page probes), and the real shell page loaded from the in-app origin in an offscreen
// engine with the web service's address. The agent's token has to reach the web service through
// the page's form post, and the content frame has to end on the web service's start page with
// the agent's account logged in.
//
// The frame is another site than the in-app page, and this engine offers no API for frames, so
// the profile gets two test scripts: one in every subframe that reports the frame's address and
// text to its parent with postMessage, one in the top page that collects those reports.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_support.h"
#include "host/asset_handler.h"
#include "local_servers.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using enginetest::evaluate;
using enginetest::waitUntil;
using Json = nlohmann::json;

constexpr int kAgentPort = 17891;
const char* kOwner = "主人";  // the account the agent stand-in logs in with

// A folder under /tmp, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  fs::path path_;
};

// A program run for a test: standard output and error go to a log file; stopped with SIGTERM,
// then SIGKILL, when the test ends.
class Process {
 public:
  ~Process() { stop(); }

  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const fs::path& log) {
    log_ = log;
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry; ++entry) {
      const std::string item = *entry;
      if (!env.count(item.substr(0, item.find('=')))) envStrings.push_back(item);
    }
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int failed =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed) pid_ = -1;
    return !failed;
  }

  // Whether it still runs; once it has ended, `exitStatus` tells how.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return false;
    }
    return true;
  }
  std::optional<int> exitStatus() const { return exitStatus_; }

  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 150; ++i) {
      if (!running()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The address of the program's "listening on http://..." line, once it has printed it.
  std::optional<std::string> listeningURL(int timeoutMs) {
    static const std::regex line(R"(listening on (http://[0-9.]+:[0-9]+))");
    const auto deadline = enginetest::Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (enginetest::Clock::now() < deadline) {
      std::smatch match;
      const std::string text = output();
      if (std::regex_search(text, match, line)) return match[1].str();
      if (!running()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  fs::path log_;
};

std::string program(const char* variable) {
  const char* path = std::getenv(variable);
  return path ? path : "";
}

// morvex-web on a free loopback port with its data in a folder of its own.
class WebService {
 public:
  WebService() : data_("morvex-handover-web") {}

  // The service's address, or a failure that says why.
  testing::AssertionResult start() {
    const std::string web = program("MORVEX_WEB");
    if (web.empty()) return testing::AssertionFailure() << "MORVEX_WEB is not set";
    if (!data_.ok()) return testing::AssertionFailure() << "no temporary folder";
    if (!process_.start(web,
                        {"--listen", "127.0.0.1:0", "--data", (data_.path() / "data").string()}, {},
                        data_.path() / "web.log"))
      return testing::AssertionFailure() << "cannot start " << web;
    const auto url = process_.listeningURL(10000);
    if (!url)
      return testing::AssertionFailure() << "morvex-web printed no address:\n" << process_.output();
    url_ = *url;
    return testing::AssertionSuccess();
  }
  const std::string& url() const { return url_; }
  std::string output() const { return process_.output(); }

 private:
  TempDir data_;  // outlives the process, which is stopped first
  Process process_;
  std::string url_;
};

// morvex-agent on 127.0.0.1:17891 for the web service at `serverURL`, with a HOME of its own.
class LocalAgent {
 public:
  LocalAgent() : home_("morvex-handover-home") {}

  enum class Start { kReady, kPortBusy, kFailed };

  // Starts the agent and waits until its session answer carries a token for `serverURL`.
  Start start(const std::string& serverURL, std::string* problem) {
    if (enginetest::HttpServer::listening(kAgentPort)) {
      *problem = "something already listens on 127.0.0.1:17891";
      return Start::kPortBusy;
    }
    const std::string agent = program("MORVEX_AGENT");
    if (agent.empty() || !home_.ok()) {
      *problem = "MORVEX_AGENT is not set, or no temporary folder";
      return Start::kFailed;
    }
    if (!process_.start(
            agent, {"-server", serverURL, "-listen", "127.0.0.1:" + std::to_string(kAgentPort)},
            {{"HOME", home_.path().string()}}, home_.path() / "agent.log")) {
      *problem = "cannot start " + agent;
      return Start::kFailed;
    }
    httplib::Client client("127.0.0.1", kAgentPort);
    client.set_connection_timeout(1);
    client.set_read_timeout(2);
    const auto deadline = enginetest::Clock::now() + std::chrono::seconds(15);
    while (enginetest::Clock::now() < deadline) {
      if (!process_.running()) {
        // Status 1 before listening: another program took the port in the meantime.
        *problem = "morvex-agent ended:\n" + process_.output();
        return process_.exitStatus() == 1 &&
                       process_.output().find("cannot listen") != std::string::npos
                   ? Start::kPortBusy
                   : Start::kFailed;
      }
      if (auto answer = client.Get("/local/session"); answer && answer->status == 200) {
        const Json session = Json::parse(answer->body, nullptr, false);
        if (session.is_object() && session.value("server", "") != serverURL) {
          *problem = "another agent answers on 127.0.0.1:17891: " + answer->body;
          return Start::kPortBusy;
        }
        if (session.is_object() && session.contains("token") && session["token"].is_string() &&
            !session["token"].get<std::string>().empty()) {
          token_ = session["token"].get<std::string>();
          return Start::kReady;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *problem = "no token from GET /local/session:\n" + process_.output();
    return Start::kFailed;
  }
  const std::string& token() const { return token_; }
  void stop() { process_.stop(); }

 private:
  TempDir home_;
  Process process_;
  std::string token_;
};

// Test scripts: every subframe reports its address and text to its parent once its document is
// parsed; the top page keeps the reports in `frameReports`.
void addFrameReports(QWebEngineProfile* profile) {
  QWebEngineScript collector;
  collector.setName("frame-report-collector");
  collector.setInjectionPoint(QWebEngineScript::DocumentCreation);
  collector.setWorldId(QWebEngineScript::MainWorld);
  collector.setRunsOnSubFrames(false);
  collector.setSourceCode(R"js(
    window.frameReports = [];
    window.addEventListener("message", (event) => {
      if (event.data && event.data.frameReport)
        window.frameReports.push({ origin: event.origin, href: event.data.href,
                                   text: event.data.text });
    });
  )js");
  QWebEngineScript reporter;
  reporter.setName("frame-reporter");
  reporter.setInjectionPoint(QWebEngineScript::DocumentReady);
  reporter.setWorldId(QWebEngineScript::MainWorld);
  reporter.setRunsOnSubFrames(true);
  reporter.setSourceCode(R"js(
    if (window !== window.top)
      window.parent.postMessage({ frameReport: true, href: location.href,
                                  text: document.body ? document.body.innerText : "" }, "*");
  )js");
  profile->scripts()->insert(collector);
  profile->scripts()->insert(reporter);
}

struct FrameReport {
  std::string origin;
  std::string href;
  std::string text;
};

std::vector<FrameReport> frameReports(QWebEnginePage* page) {
  const QVariantList list = evaluate(page, "window.frameReports || []").toList();
  std::vector<FrameReport> reports;
  for (const QVariant& item : list) {
    const QVariantMap report = item.toMap();
    reports.push_back({report["origin"].toString().toStdString(),
                       report["href"].toString().toStdString(),
                       report["text"].toString().toStdString()});
  }
  return reports;
}

// The first report of a frame showing a page of the web service at `url`.
std::optional<FrameReport> webFrameReport(QWebEnginePage* page, const std::string& url,
                                          int timeoutMs) {
  std::optional<FrameReport> found;
  waitUntil(
      [&] {
        for (const FrameReport& report : frameReports(page))
          if (report.href.rfind(url + "/", 0) == 0) found = report;
        return found.has_value();
      },
      timeoutMs);
  return found;
}

std::string dumpReports(QWebEnginePage* page) {
  std::string text;
  for (const FrameReport& report : frameReports(page))
    text += "\n  " + report.href + " (from " + report.origin + "): " + report.text;
  return text.empty() ? " none" : text;
}

struct SeenCookie {
  std::string name;
  std::string domain;
  std::string value;
};

// Records every cookie the profile's store takes.
class CookieLog {
 public:
  explicit CookieLog(QWebEngineProfile* profile) {
    QObject::connect(
        profile->cookieStore(), &QWebEngineCookieStore::cookieAdded,
        [this](const QNetworkCookie& cookie) {
          cookies_.push_back({cookie.name().toStdString(), cookie.domain().toStdString(),
                              cookie.value().toStdString()});
        });
  }
  // Whether the store took a cookie `name` with a value for `host`.
  bool has(const std::string& name, const std::string& host) const {
    for (const SeenCookie& c : cookies_)
      if (c.name == name && c.domain == host && !c.value.empty()) return true;
    return false;
  }
  // Whether it took either of the web service's login cookies for `host`.
  bool hasLogin(const std::string& host) const {
    return has("morvex_session", host) || has("morvex_session_lax", host);
  }
  std::string dump() const {
    std::string text;
    for (const SeenCookie& c : cookies_) text += " " + c.name + "@" + c.domain;
    return text.empty() ? " none" : text;
  }

 private:
  std::vector<SeenCookie> cookies_;
};

// The account name the web service's page shows as logged in ("已登录：NAME"), or empty.
std::string loggedInAs(const std::string& text) {
  static const std::regex who("已登录：(\\S+)");
  std::smatch match;
  return std::regex_search(text, match, who) ? match[1].str() : "";
}

// The agent's token is a real login of the web service, for the account the frame should show.
void expectTokenIsOwnersLogin(const std::string& serverURL, const std::string& token) {
  httplib::Client client(serverURL);
  const auto me = client.Get("/api/me", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(me);
  ASSERT_EQ(me->status, 200) << me->body;
  EXPECT_EQ(Json::parse(me->body, nullptr, false).value("name", ""), kOwner) << me->body;
}

TEST(HandOver, WebServiceLogsTheFrameInWithTheAgentsToken) {
  WebService web;
  ASSERT_TRUE(web.start());
  LocalAgent agent;
  std::string problem;
  const LocalAgent::Start started = agent.start(web.url(), &problem);
  if (started == LocalAgent::Start::kPortBusy)
    GTEST_SKIP() << "port 17891 is busy, the local agent cannot run there: " << problem;
  ASSERT_EQ(started, LocalAgent::Start::kReady) << problem;
  expectTokenIsOwnersLogin(web.url(), agent.token());

  enginetest::Engine engine(host::assetHandler(web.url()));
  QWebEnginePage* page = engine.newPage();
  QWebEngineProfile* profile = page->profile();
  CookieLog cookies(profile);
  addFrameReports(profile);
  ASSERT_TRUE(engine.load(page, QUrl("morvex://app/")));

  // The frame: the form post's answer sends it on to "next", the start page, logged in.
  const auto report = webFrameReport(page, web.url(), 20000);
  ASSERT_TRUE(report) << "the frame never showed a page of the web service; frames:"
                      << dumpReports(page) << "\ntop page: " << page->url().toString().toStdString()
                      << "\nmorvex-web:\n"
                      << web.output();
  EXPECT_EQ(report->href, web.url() + "/") << "the hand-over leads to the path in \"next\"";
  EXPECT_EQ(loggedInAs(report->text), kOwner)
      << "the frame does not show the agent's account logged in:\n"
      << report->text;
  EXPECT_EQ(report->text.find("登录令牌无效"), std::string::npos) << report->text;
  EXPECT_EQ(page->url().toString(), "morvex://app/") << "the hand-over stays inside the frame";

  // The web service took the token: it answered the post with its login cookie for its host.
  // In a frame of another site the engine keeps only the SameSite=None one (its SameSite=Lax
  // twin is refused there), so that is the cookie the frame's login rests on.
  const std::string host = QUrl(QString::fromStdString(web.url())).host().toStdString();
  EXPECT_TRUE(cookies.has("morvex_session", host))
      << "no morvex_session cookie for " << host << " in the profile; cookies:" << cookies.dump();

  // The login is kept for the pages that follow: the same profile opens the start page
  // logged in, at the top level as well.
  QWebEnginePage* next = engine.newPage();
  ASSERT_TRUE(engine.load(next, QUrl(QString::fromStdString(web.url() + "/"))));
  EXPECT_EQ(loggedInAs(evaluate(next, "document.body.innerText").toString().toStdString()), kOwner);

  agent.stop();
}

// The same reading without an agent: the page falls back to the plain server address, and the
// frame shows the web service logged out. This keeps the first test's reading of the frame
// honest: a logged-out frame is told apart.
TEST(HandOver, WithoutAgentTheFrameShowsTheWebServiceLoggedOut) {
  if (enginetest::HttpServer::listening(kAgentPort))
    GTEST_SKIP() << "port 17891 is busy: cannot leave the local agent's address empty";
  WebService web;
  ASSERT_TRUE(web.start());

  enginetest::Engine engine(host::assetHandler(web.url()));
  QWebEnginePage* page = engine.newPage();
  CookieLog cookies(page->profile());
  addFrameReports(page->profile());
  ASSERT_TRUE(engine.load(page, QUrl("morvex://app/")));

  const auto report = webFrameReport(page, web.url(), 20000);
  ASSERT_TRUE(report) << "the frame never showed a page of the web service; frames:"
                      << dumpReports(page);
  EXPECT_EQ(report->href, web.url() + "/");
  EXPECT_EQ(loggedInAs(report->text), "") << report->text;
  EXPECT_NE(report->text.find("登录"), std::string::npos) << report->text;
  const std::string host = QUrl(QString::fromStdString(web.url())).host().toStdString();
  EXPECT_FALSE(cookies.hasLogin(host)) << "cookies:" << cookies.dump();
}

}  // namespace
