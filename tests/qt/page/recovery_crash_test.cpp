// A page whose renderer process is killed, in a real engine: the page loads again, up to three
// times within a minute; a fourth death inside that minute leaves it as it is. A page that a
// form sent by POST brought is never posted again: its address is loaded afresh, or where that
// answers only the form, the start page; so also when the service is away for a while, and
// when the page has moved itself to another address.
#include <signal.h>

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <chrono>
#include <map>

#include "engine_support.h"
#include "local_servers.h"
#include "shell/qt/page/recovery.h"
#include "test_site.h"

namespace {

using enginetest::evaluate;
using enginetest::waitUntil;

// The page's recovery, from `start`.
shell::qt::PageRecovery* recoverFrom(QWebEnginePage* page, const QUrl& start,
                                     shell::core::RecoverySettings settings = {}) {
  return new shell::qt::PageRecovery(page, start, std::make_shared<shell::qt::ServiceSite>(start),
                                     settings);
}

// Kills the renderer process of `page` and waits until the engine has seen it end.
void killRenderer(QWebEnginePage* page) {
  const qint64 pid = page->renderProcessPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return page->renderProcessPid() != pid; }));
}

TEST(CrashReload, ReloadsThreeTimesAMinuteThenLeavesThePage) {
  enginetest::TestSite site;
  ASSERT_TRUE(site.start());
  site.setPage("/page", "<!doctype html><title>page</title><p id=p>alive");
  enginetest::Engine engine([](const shell::AssetRequest&) { return shell::AssetResponse{}; });
  QWebEnginePage* page = engine.newPage();
  const QUrl address(QString::fromStdString(site.url() + "/page?q=1"));
  recoverFrom(page, QUrl(QString::fromStdString(site.url() + "/")));
  ASSERT_TRUE(engine.load(page, address));
  const auto loads = [&] { return site.count("/page?q=1"); };
  ASSERT_EQ(loads(), 1u);
  size_t finished = 1;
  QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) { finished += ok; });

  for (size_t death = 1; death <= 4; ++death) {
    SCOPED_TRACE(death);
    ASSERT_NO_FATAL_FAILURE(killRenderer(page));
    if (death <= 3) {
      ASSERT_TRUE(waitUntil([&] { return loads() == death + 1; }, 15000));
      ASSERT_TRUE(waitUntil([&] { return finished == death + 1; }));
      EXPECT_EQ(evaluate(page, "document.getElementById('p').textContent").toString(), "alive");
    } else {
      enginetest::pump(3000);
      EXPECT_EQ(loads(), 4u) << "a fourth death within the minute loaded the page again";
      EXPECT_EQ(page->renderProcessPid(), 0);
    }
    EXPECT_EQ(page->url(), address);
  }
}

// The web service's forms: each path answers a POST with a page (or a redirect) and a GET as
// the table says; every request is counted by method and target.
class FormService : public enginetest::HttpServer {
 public:
  FormService() {
    auto page = [](const std::string& text) {
      return "<!doctype html><title>" + text + "</title><p id=p>" + text;
    };
    server_.Get(".*", [this, page](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.set_header("Cache-Control", "no-store");
      if (req.path == "/confirm") {  // only takes the form
        res.status = 405;
        res.set_content("<!doctype html><title>405</title>", "text/html");
      } else if (req.path == "/form") {
        res.set_content(kForms, "text/html");
      } else {
        res.set_content(page("got " + req.target), "text/html");
      }
    });
    server_.Post(".*", [this, page](const httplib::Request& req, httplib::Response& res) {
      count(req);
      if (req.path == "/prg") {  // the form's answer is a redirect to a page to get
        res.status = 303;
        res.set_header("Location", "/done");
      } else if (req.path == "/keep") {  // a redirect that keeps the method and the body
        res.status = 307;
        res.set_header("Location", "/apply");
      } else {
        res.set_header("Cache-Control", "no-store");
        res.set_content(page("posted " + req.path + " " + req.body), "text/html");
      }
    });
  }
  ~FormService() override { stop(); }

  // Requests of `method` and target so far.
  int count(const std::string& method, const std::string& target) {
    std::lock_guard lock(mutex_);
    return counts_[method + " " + target];
  }

 private:
  static constexpr char kForms[] =
      "<!doctype html><title>forms</title>"
      "<form id=apply method=post action=/apply><input name=task value=7></form>"
      "<form id=confirm method=post action=/confirm><input name=pay value=1></form>"
      "<form id=prg method=post action=/prg><input name=a value=1></form>"
      "<form id=keep method=post action=/keep><input name=task value=8></form>"
      "<form id=search method=get action=/search><input name=q value=1></form>";

  void count(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    ++counts_[req.method + " " + req.target];
  }
  std::map<std::string, int> counts_;
};

struct FormCase {
  const char* name;
  const char* form;   // the form sent on /form
  const char* shown;  // the target shown once it is sent
  // Requests (method and target) with their counts once the page process died after it.
  std::vector<std::pair<const char*, int>> requests;
  const char* after;  // the target shown again
  const char* text;   // and its text
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FormFixture : public testing::Test {
 protected:
  QUrl at(const std::string& target) {
    return QUrl(QString::fromStdString(service_.url() + target));
  }
  // A page whose loads that end are recorded.
  void makePage() {
    page_ = engine_.newPage();
    QObject::connect(page_, &QWebEnginePage::loadingChanged,
                     [this](const QWebEngineLoadingInfo& i) {
                       if (i.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                         ended_.push_back({i.status(), i.url()});
                     });
  }
  // Waits until the latest load to end is a load of `target` that succeeded: the page shown
  // and done with, whose script then answers.
  bool shownAt(const std::string& target) {
    return waitUntil([&] {
      return !ended_.empty() && ended_.back().first == QWebEngineLoadingInfo::LoadSucceededStatus &&
             ended_.back().second == at(target);
    });
  }
  // Sends the form `id` of /form and waits for its answer to be shown at `shown`.
  void send(const char* id, const char* shown) {
    ASSERT_TRUE(engine_.load(page_, at("/form")));
    evaluate(page_, QStringLiteral("document.getElementById('%1').submit(); 0").arg(id));
    ASSERT_TRUE(shownAt(shown)) << page_->url().toString().toStdString();
  }

  FormService service_;
  enginetest::Engine engine_{[](const shell::AssetRequest&) { return shell::AssetResponse{}; }};
  QWebEnginePage* page_ = nullptr;
  std::vector<std::pair<QWebEngineLoadingInfo::LoadStatus, QUrl>> ended_;
};

class FormPage : public FormFixture, public testing::WithParamInterface<FormCase> {};

TEST_P(FormPage, IsNotPostedAgainWhenItsProcessDies) {
  const FormCase& c = GetParam();
  ASSERT_TRUE(service_.start());
  makePage();
  recoverFrom(page_, at("/"));
  ASSERT_NO_FATAL_FAILURE(send(c.form, c.shown));
  ASSERT_NO_FATAL_FAILURE(killRenderer(page_));
  ended_.clear();

  ASSERT_TRUE(shownAt(c.after)) << page_->url().toString().toStdString();
  EXPECT_EQ(evaluate(page_, "document.title").toString().toStdString(), c.text);
  enginetest::pump(1000);  // a second load, or a post, would have come by now
  for (const auto& [request, times] : c.requests) {
    const std::string text = request;
    const size_t space = text.find(' ');
    EXPECT_EQ(service_.count(text.substr(0, space), text.substr(space + 1)), times) << request;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormPage,
    testing::Values(
        // The address of the form's answer is loaded afresh, without the form.
        FormCase{"post_answer_loaded_afresh",
                 "apply",
                 "/apply",
                 {{"POST /apply", 1}, {"GET /apply", 1}, {"GET /", 0}},
                 "/apply",
                 "got /apply"},
        // The address takes only the form: the start page.
        FormCase{"post_only_address_gives_the_start_page",
                 "confirm",
                 "/confirm",
                 {{"POST /confirm", 1}, {"GET /confirm", 1}, {"GET /", 1}},
                 "/",
                 "got /"},
        // A redirect that keeps the body (307): the page shown came with the form too.
        FormCase{"post_kept_through_a_redirect",
                 "keep",
                 "/apply",
                 {{"POST /keep", 1}, {"POST /apply", 1}, {"GET /keep", 0}, {"GET /apply", 1}},
                 "/apply",
                 "got /apply"},
        // The form's answer was a redirect to a page to get: that page is reloaded.
        FormCase{"post_redirected_to_a_page_reloads",
                 "prg",
                 "/done",
                 {{"POST /prg", 1}, {"GET /done", 2}},
                 "/done",
                 "got /done"},
        // A form sent by GET has no body: its page is reloaded.
        FormCase{"get_form_reloads",
                 "search",
                 "/search?q=1",
                 {{"GET /search?q=1", 2}},
                 "/search?q=1",
                 "got /search?q=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The form's page moves itself to another address (history.pushState), of which no request
// was seen: it is taken as a form's page still, loaded afresh, never posted again; where the
// new address takes only a form, the start page is loaded instead.
using FormPageMovedInPage = FormFixture;

TEST_F(FormPageMovedInPage, IsLoadedAfreshAtItsNewAddress) {
  ASSERT_TRUE(service_.start());
  makePage();
  recoverFrom(page_, at("/"));
  ASSERT_NO_FATAL_FAILURE(send("apply", "/apply"));
  evaluate(page_, "history.pushState({}, '', '/confirm'); 0");
  ASSERT_TRUE(waitUntil([&] { return page_->url() == at("/confirm"); }));
  ASSERT_NO_FATAL_FAILURE(killRenderer(page_));
  ended_.clear();

  ASSERT_TRUE(shownAt("/")) << page_->url().toString().toStdString();
  EXPECT_EQ(evaluate(page_, "document.title").toString(), "got /");
  enginetest::pump(1000);
  EXPECT_EQ(service_.count("POST", "/apply"), 1);
  EXPECT_EQ(service_.count("POST", "/confirm"), 0);
  EXPECT_EQ(service_.count("GET", "/confirm"), 1);
  EXPECT_EQ(service_.count("GET", "/"), 1);
}

// The page process dies while the web service is away: the load retry tries the form's
// address afresh until the service answers again, never with the form.
using FormPageServiceAway = FormFixture;

TEST_F(FormPageServiceAway, RetriesWithoutTheForm) {
  ASSERT_TRUE(service_.start());
  const int port = service_.port();
  makePage();
  auto* retry = recoverFrom(page_, at("/"),
                            {{std::chrono::milliseconds(300), std::chrono::milliseconds(600)}});
  ASSERT_NO_FATAL_FAILURE(send("confirm", "/confirm"));
  service_.stop();
  int failures = 0;
  QObject::connect(page_, &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo& i) {
    failures += i.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                shell::qt::isNetworkFailure(i.errorDomain(), i.errorCode());
  });
  ASSERT_NO_FATAL_FAILURE(killRenderer(page_));
  ended_.clear();
  ASSERT_TRUE(waitUntil([&] { return failures >= 2; })) << "the address was not tried again";
  EXPECT_TRUE(retry->watching());

  FormService back;
  ASSERT_TRUE(back.start(port));
  ASSERT_TRUE(shownAt("/")) << page_->url().toString().toStdString();
  enginetest::pump(1000);
  EXPECT_EQ(back.count("POST", "/confirm"), 0);
  EXPECT_EQ(back.count("GET", "/confirm"), 1);
  EXPECT_EQ(back.count("GET", "/"), 1);
  EXPECT_EQ(evaluate(page_, "document.title").toString(), "got /");
}

}  // namespace
