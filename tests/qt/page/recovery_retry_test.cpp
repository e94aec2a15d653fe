// Coming back when the web service does, in a real engine: a watched address whose load fails
// for a network reason is tried again, the pauses doubling up to the longest, until it loads;
// an address that answered, even with an error, is not tried again, nor one the page has left;
// the end of the page's process arms it again for the address shown.
#include <signal.h>

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <condition_variable>
#include <memory>
#include <thread>

#include "engine_support.h"
#include "local_servers.h"
#include "shell/qt/page/recovery.h"

namespace {

using namespace std::chrono_literals;
using enginetest::Clock;
using enginetest::pump;
using enginetest::waitUntil;
using shell::qt::PageRecovery;

struct Load {
  QWebEngineLoadingInfo::LoadStatus status;
  QUrl url;
  int domain;
  int code;
  Clock::time_point at;
};

// A port on loopback with nothing listening on it, for now.
int unusedPort() {
  enginetest::HttpServer probe;
  if (!probe.start()) return 0;
  const int port = probe.port();
  probe.stop();
  return port;
}

QUrl local(int port) { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }

// A web service whose pages answer with a given status, after a while if asked to.
class Answering : public enginetest::HttpServer {
 public:
  explicit Answering(int status, std::string body, std::chrono::milliseconds delay = {}) {
    server_.Get(".*",
                [this, status, body, delay](const httplib::Request& req, httplib::Response& res) {
                  if (req.path != "/favicon.ico") ++requests;
                  std::this_thread::sleep_for(delay);
                  res.status = status;
                  if (!body.empty()) res.set_content(body, "text/html; charset=utf-8");
                });
  }
  ~Answering() override { stop(); }
  std::atomic<int> requests{0};  // of pages, not of the icon
};

// A web service that answers each request with the head of a page at once and holds the rest
// until told to answer; from then on every page held, and every later one, is finished.
class HeldAnswers : public enginetest::HttpServer {
 public:
  HeldAnswers() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        if (req.path != "/favicon.ico") ++held_;
      }
      // Of a length given beforehand, so that it goes out as written (a page whose length is
      // not given would be compressed, and its head held back with it).
      res.set_content_provider(head_.size() + rest_.size(), "text/html; charset=utf-8",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(head_.data(), head_.size());
                                 std::unique_lock lock(mutex_);
                                 changed_.wait(lock, [this] { return answering_; });
                                 return sink.write(rest_.data(), rest_.size());
                               });
    });
  }
  ~HeldAnswers() override {
    answer();
    stop();
  }
  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void answer() {
    {
      std::lock_guard lock(mutex_);
      answering_ = true;
    }
    changed_.notify_all();
  }

 private:
  // Enough of a page for the engine to begin showing it, and its end.
  const std::string head_ =
      "<!doctype html><title>back</title><!--" + std::string(4096, ' ') + "--><p>";
  const std::string rest_ = "back</p>";
  std::condition_variable changed_;
  int held_ = 0;
  bool answering_ = false;
};

// The requests for pages that reached `web`, leaving out the engine's request for an icon.
size_t pageRequests(enginetest::FakeWebService& web) {
  size_t n = 0;
  for (const auto& seen : web.seen())
    if (seen.path != "/favicon.ico") ++n;
  return n;
}

class LoadRetryTest : public testing::Test {
 protected:
  LoadRetryTest() : engine_([](const shell::AssetRequest&) { return shell::AssetResponse{}; }) {
    page_ = engine_.newPage();
    QObject::connect(
        page_, &QWebEnginePage::loadingChanged, [this](const QWebEngineLoadingInfo& info) {
          loads_.push_back(
              {info.status(), info.url(), int(info.errorDomain()), info.errorCode(), Clock::now()});
        });
  }

  // The page's recovery from `url`, and its first load. Its crash reloads are left out: the
  // tests that end the page's process reload it themselves where they want it reloaded.
  void open(const QUrl& url) {
    retry_ =
        new PageRecovery(page_, url, std::make_shared<shell::qt::ServiceSite>(url), {delays_, 0});
    retry_->loadFirst();
  }

  std::vector<Load> with(QWebEngineLoadingInfo::LoadStatus status) const {
    std::vector<Load> found;
    for (const Load& load : loads_)
      if (load.status == status) found.push_back(load);
    return found;
  }
  // Every load the page reported, for a failing test's message.
  std::string history() const {
    std::string text;
    for (const Load& load : loads_)
      text += "\n  status " + std::to_string(int(load.status)) + " " +
              load.url.toString().toStdString() + " domain " + std::to_string(load.domain) +
              " code " + std::to_string(load.code);
    return text;
  }
  size_t failures() const { return with(QWebEngineLoadingInfo::LoadFailedStatus).size(); }
  size_t successes() const { return with(QWebEngineLoadingInfo::LoadSucceededStatus).size(); }

  static constexpr std::chrono::milliseconds kFirst{150};
  static constexpr std::chrono::milliseconds kLongest{600};
  enginetest::Engine engine_;
  QWebEnginePage* page_;
  shell::core::RetryDelays delays_{kFirst, kLongest};
  PageRecovery* retry_ = nullptr;
  std::vector<Load> loads_;
};

TEST_F(LoadRetryTest, RefusedAddressIsTriedAgainWithDoublingPausesUntilItLoads) {
  const int port = unusedPort();
  ASSERT_NE(port, 0);
  open(local(port));
  ASSERT_TRUE(waitUntil([&] { return failures() >= 6; }, 20000)) << failures() << " failures";
  const Load first = with(QWebEngineLoadingInfo::LoadFailedStatus).front();
  EXPECT_EQ(first.domain, QWebEngineLoadingInfo::ConnectionErrorDomain);
  EXPECT_EQ(first.code, -102);  // connection refused

  // The pause between a failure and the next try: 150, 300, 600, then 600 ms.
  const std::vector<Load> started = with(QWebEngineLoadingInfo::LoadStartedStatus);
  const std::vector<Load> failed = with(QWebEngineLoadingInfo::LoadFailedStatus);
  const std::chrono::milliseconds expected[] = {150ms, 300ms, 600ms, 600ms, 600ms};
  ASSERT_GE(started.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    const auto pause =
        std::chrono::duration_cast<std::chrono::milliseconds>(started[i + 1].at - failed[i].at);
    // The engine's timers may fire up to 5 % early.
    EXPECT_GE(pause, expected[i] * 94 / 100) << "pause " << i;
    EXPECT_LT(pause, expected[i] + 1000ms) << "pause " << i;
  }
  for (const Load& load : started) EXPECT_EQ(load.url.port(), port);

  // The service comes up: the next try loads it, and there the tries end.
  enginetest::FakeWebService web;
  ASSERT_TRUE(web.start(port));
  ASSERT_TRUE(waitUntil([&] { return successes() == 1; }, 10000));
  EXPECT_FALSE(retry_->watching());
  EXPECT_EQ(pageRequests(web), 1u);
  pump(1500);
  EXPECT_EQ(pageRequests(web), 1u);
  EXPECT_EQ(page_->url().port(), port);
}

TEST_F(LoadRetryTest, UnresolvedNameIsTriedAgain) {
  open(QUrl("http://morvex-nowhere.invalid/"));
  ASSERT_TRUE(waitUntil([&] { return failures() >= 3; }, 20000)) << failures() << " failures";
  const Load first = with(QWebEngineLoadingInfo::LoadFailedStatus).front();
  // Name not resolved, or, on a machine without a network, internet disconnected.
  EXPECT_TRUE(first.code == -105 || first.code == -106) << first.code;
  EXPECT_TRUE(retry_->watching());
}

struct Answer {
  const char* name;
  int status;
  const char* body;
};

class AnsweredAddress : public LoadRetryTest, public testing::WithParamInterface<Answer> {};

// The service is there but answers with an error: trying again would not change that.
TEST_P(AnsweredAddress, IsNotTriedAgain) {
  Answering web(GetParam().status, GetParam().body);
  ASSERT_TRUE(web.start());
  open(local(web.port()));
  ASSERT_TRUE(waitUntil([&] { return failures() + successes() == 1; }, 10000));
  pump(8 * kFirst.count());
  EXPECT_EQ(web.requests, 1);
  EXPECT_EQ(with(QWebEngineLoadingInfo::LoadStartedStatus).size(), 1u);
  EXPECT_FALSE(retry_->watching());
}

INSTANTIATE_TEST_SUITE_P(Table, AnsweredAddress,
                         testing::Values(Answer{"unavailable_with_page", 503, "<p>later</p>"},
                                         Answer{"not_found_empty", 404, ""},
                                         Answer{"server_error_empty", 500, ""},
                                         Answer{"ok", 200, "<p>here</p>"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadRetryTest, NoMoreTriesOncePageWentElsewhere) {
  const int port = unusedPort();
  ASSERT_NE(port, 0);
  open(local(port));
  ASSERT_TRUE(waitUntil([&] { return failures() >= 2; }, 10000));
  // The person (or the page) opens another address while the next try is pending; it takes
  // longer to answer than several pauses, and no try cuts it short.
  Answering elsewhere(200, "<p>elsewhere</p>", 4 * kLongest);
  ASSERT_TRUE(elsewhere.start());
  page_->load(QUrl(QString::fromStdString(elsewhere.url() + "/other")));
  // The engine tells of that load's start only on a later turn of the event loop. A machine
  // too busy to turn it in time lets the pending try come due first: it must not replace the
  // load the person asked for.
  std::this_thread::sleep_for(kLongest);
  enginetest::FakeWebService web;
  ASSERT_TRUE(web.start(port));
  ASSERT_TRUE(waitUntil([&] { return successes() == 1; }, 10000));
  pump(2 * kLongest.count());
  EXPECT_EQ(pageRequests(web), 0u) << "requests reached the address left";
  EXPECT_EQ(elsewhere.requests, 1);
  EXPECT_EQ(page_->url().port(), elsewhere.port());
  EXPECT_FALSE(retry_->watching());
}

TEST_F(LoadRetryTest, EndOfPageProcessArmsItForTheAddressShown) {
  auto web = std::make_unique<enginetest::FakeWebService>();
  ASSERT_TRUE(web->start());
  const int port = web->port();
  open(QUrl(QString::fromStdString(web->url() + "/tasks?page=2")));
  ASSERT_TRUE(waitUntil([&] { return successes() == 1; }, 10000));
  EXPECT_FALSE(retry_->watching());

  // The shell reloads a page whose process ended, on a connection of its own.
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                   [this] { page_->triggerAction(QWebEnginePage::Reload); });
  web.reset();
  const qint64 pid = page_->renderProcessPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return failures() >= 2; }, 20000)) << "no failed reloads";
  EXPECT_TRUE(retry_->watching());

  enginetest::FakeWebService back;
  ASSERT_TRUE(back.start(port));
  ASSERT_TRUE(waitUntil([&] { return successes() == 2; }, 10000));
  ASSERT_EQ(pageRequests(back), 1u);
  EXPECT_EQ(back.seen().front().path, "/tasks");
  EXPECT_EQ(page_->url().query().toStdString(), "page=2");
}

}  // namespace

TEST_F(LoadRetryTest, PendingTryOutlivesTheEndOfTheErrorPagesProcess) {
  // A pause long enough for the process's end to arrive before the try, also on a busy machine.
  delays_ = {2s, 2s};
  bool ended = false;
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_, [&] { ended = true; });
  const int port = unusedPort();
  ASSERT_NE(port, 0);
  open(local(port));
  ASSERT_TRUE(waitUntil([&] { return failures() == 1; }, 10000));
  const qint64 pid = page_->renderProcessPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return ended; }, 10000));
  ASSERT_EQ(loads_.size(), 2u) << "the try came before the process's end:" << history();
  // Nothing reloads the page here: the try that was pending brings the service's page.
  enginetest::FakeWebService web;
  ASSERT_TRUE(web.start(port));
  ASSERT_TRUE(waitUntil([&] { return successes() == 1; }, 10000))
      << "watching: " << retry_->watching() << ", loads:" << history();
  EXPECT_EQ(pageRequests(web), 1u);
}

// The service comes back while a try is pending: the try's page has begun to arrive when the
// page's process ends, which cuts the load off (it fails without an error of its own; an end
// before the answer's head does not cut it off: the engine loads on into a new process). That
// try is tried again like one nobody answered, and the page comes.
TEST_F(LoadRetryTest, ATryCutOffByTheEndOfThePagesProcessIsTriedAgain) {
  bool ended = false;
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_, [&] { ended = true; });
  const int port = unusedPort();
  ASSERT_NE(port, 0);
  open(local(port));
  ASSERT_TRUE(waitUntil([&] { return failures() == 1; }, 10000));
  HeldAnswers web;
  ASSERT_TRUE(web.start(port));
  // The page's process has the head of the page: it shows its title.
  ASSERT_TRUE(waitUntil([&] { return page_->title() == QLatin1String("back"); }, 10000))
      << "the next try's page did not begin to arrive; requests held: " << web.held()
      << ", loads:" << history();
  const qint64 pid = page_->renderProcessPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return ended; }, 10000));
  // The load that was cut off failed, and was tried again, before the service answers.
  ASSERT_TRUE(waitUntil([&] { return failures() == 2; }, 10000))
      << "the end of the page's process did not cut the load off:" << history();
  web.answer();
  ASSERT_TRUE(waitUntil([&] { return successes() == 1; }, 10000))
      << "watching: " << retry_->watching() << ", loads:" << history();
  EXPECT_EQ(page_->url().port(), port);
}
