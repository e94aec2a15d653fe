// Where the start address leads, in a real engine: the site of the address that a load of the
// start address ends at after the server's redirects becomes the web service's too, in time for
// the page there to be granted its notifications; the hops on the way, a page's own move
// elsewhere and later navigations do not. Other hosts are names under localhost, which the
// engine resolves to loopback itself; the start address is an IP address, a site of its own.
#include <QWebEnginePage>
#include <atomic>
#include <memory>

#include "engine_support.h"
#include "local_servers.h"
#include "shell/qt/page/permissions.h"
#include "shell/qt/page/recovery.h"

namespace {

using enginetest::evaluate;
using enginetest::waitUntil;

// Answers every host it is reached by: /to?n=... redirects to the address n (each "~" in it
// the port), /via to another site that redirects on, /hop moves elsewhere by a script, /later
// redirects only once asked to, and every other page asks for the notification permission and shows
// the answer as its title.
class RedirectingSite : public enginetest::HttpServer {
 public:
  RedirectingSite() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string port = std::to_string(this->port());
      auto fill = [&](std::string text) {
        for (size_t at; (at = text.find('~')) != std::string::npos;) text.replace(at, 1, port);
        return text;
      };
      if (req.path == "/via") {  // to another site, which redirects on
        res.status = 302;
        res.set_header("Location",
                       fill("http://other.localhost:~/to?n=http://www.site.localhost:~/end"));
        return;
      }
      if (req.path == "/to" || (req.path == "/later" && redirectLater)) {
        res.status = 302;
        res.set_header("Location", fill(req.has_param("n") ? req.get_param_value("n")
                                                           : "http://www.site.localhost:~/"));
        return;
      }
      res.set_header("Cache-Control", "no-store");
      if (req.path == "/hop") {
        res.set_content("<!doctype html><script>location.href = '" +
                            fill("http://www.site.localhost:~/moved") + "'</script>",
                        "text/html");
        return;
      }
      res.set_content("<!doctype html><title>asking</title><a id=link href='" +
                          fill("http://127.0.0.1:~/to?n=http://www.site.localhost:~/linked") +
                          "'>link</a><script>Notification.requestPermission().then(p => "
                          "document.title = p)</script>",
                      "text/html");
    });
  }
  ~RedirectingSite() override { stop(); }
  std::atomic<bool> redirectLater{false};
};

struct StartCase {
  const char* name;
  const char* start;                // each "~" the port
  const char* shown;                // where the window ends up
  const char* title;                // the notification permission of the page there
  std::vector<const char*> own;     // addresses of the service's site afterwards
  std::vector<const char*> others;  // and of other sites
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartFixture : public testing::Test {
 protected:
  QUrl url(const char* text) {
    QString s = QString::fromUtf8(text);
    return QUrl(s.replace('~', QString::number(site_.port())));
  }
  // A page whose service site is that of `start` and of where its loads lead.
  void watch(const QUrl& start) {
    page_ = engine_.newPage();
    service_ = std::make_shared<shell::qt::ServiceSite>(start);
    new shell::qt::PageRecovery(page_, start, service_);
    shell::qt::answerPermissionRequests(page_, service_);
  }
  // Loads `start` as the window does and waits for the page shown to have its answer.
  void open(const QUrl& start) {
    page_->setUrl(start);
    ASSERT_TRUE(waitUntil([&] {
      const QString title = page_->title();
      return title == "granted" || title == "denied";
    })) << "the page reads "
        << page_->title().toStdString();
  }

  RedirectingSite site_;
  enginetest::Engine engine_{[](const shell::AssetRequest&) { return shell::AssetResponse{}; }};
  QWebEnginePage* page_ = nullptr;
  std::shared_ptr<shell::qt::ServiceSite> service_;
};

class StartRedirects : public StartFixture, public testing::WithParamInterface<StartCase> {};

TEST_P(StartRedirects, LearnsWhereTheStartAddressLeads) {
  const StartCase& c = GetParam();
  ASSERT_TRUE(site_.start());
  const QUrl start = url(c.start);
  watch(start);

  open(start);
  EXPECT_EQ(page_->url(), url(c.shown)) << page_->url().toString().toStdString();
  EXPECT_EQ(page_->title().toStdString(), c.title);
  for (const char* own : c.own) EXPECT_TRUE(service_->contains(url(own))) << own;
  for (const char* other : c.others) EXPECT_FALSE(service_->contains(url(other))) << other;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartRedirects,
    testing::Values(StartCase{"no_redirect",
                              "http://127.0.0.1:~",
                              "http://127.0.0.1:~/",
                              "granted",
                              {"http://127.0.0.1:~/x"},
                              {"http://www.site.localhost:~/", "http://127.0.0.1:1/"}},
                    StartCase{"redirect_to_a_host_of_another_site",
                              "http://127.0.0.1:~/to?n=http://www.site.localhost:~/in",
                              "http://www.site.localhost:~/in",
                              "granted",
                              {"http://127.0.0.1:~/", "http://www.site.localhost:~/",
                               "http://pay.site.localhost:1/", "http://site.localhost/"},
                              {"http://other.localhost:~/", "https://www.site.localhost:~/"}},
                    StartCase{"redirects_through_a_third_site",
                              "http://127.0.0.1:~/via",
                              "http://www.site.localhost:~/end",
                              "granted",
                              {"http://www.site.localhost:~/"},
                              {"http://other.localhost:~/"}},
                    StartCase{"page_moves_elsewhere_itself",
                              "http://127.0.0.1:~/hop",
                              "http://www.site.localhost:~/moved",
                              "denied",
                              {"http://127.0.0.1:~/"},
                              {"http://www.site.localhost:~/"}}),
    [](const auto& info) { return std::string(info.param.name); });

using StartRedirectsLater = StartFixture;

TEST_F(StartRedirectsLater, NavigationsFromThePageAreNotTheStartAddress) {
  ASSERT_TRUE(site_.start());
  const QUrl start = url("http://127.0.0.1:~/");
  watch(start);
  open(start);
  // A link of the page to an address that the server redirects to another site.
  evaluate(page_, "document.getElementById('link').click(); 0");
  ASSERT_TRUE(waitUntil([&] { return page_->url() == url("http://www.site.localhost:~/linked"); }));
  ASSERT_TRUE(waitUntil([&] { return page_->title() == "denied"; }));
  EXPECT_FALSE(service_->contains(url("http://www.site.localhost:~/")));
}

TEST_F(StartRedirectsLater, EveryLoadOfTheStartAddressCounts) {
  ASSERT_TRUE(site_.start());
  const QUrl start = url("http://127.0.0.1:~/later");
  watch(start);
  open(start);
  EXPECT_FALSE(service_->contains(url("http://www.site.localhost:~/")));
  // The service starts redirecting (a retry after it came back, a reload).
  site_.redirectLater = true;
  ASSERT_TRUE(engine_.load(page_, start));
  EXPECT_EQ(page_->url(), url("http://www.site.localhost:~/"));
  EXPECT_TRUE(service_->contains(url("http://www.site.localhost:~/")));
  EXPECT_TRUE(service_->contains(url("http://127.0.0.1:~/")));
}

}  // namespace
