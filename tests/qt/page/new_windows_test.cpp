// New-window requests in a real engine (a link with target=_blank, window.open), from the top
// page and from frames of the same and of another site: the web service's own site and the
// in-app origin open in place, in the asking window; other http(s) sites go to the system's
// browser; every other scheme opens nothing.
#include "shell/qt/page/new_windows.h"

#include <QDesktopServices>
#include <QWebEnginePage>

#include "engine_support.h"
#include "test_site.h"

namespace {

using enginetest::evaluate;
using enginetest::waitUntil;
using Route = shell::qt::NewWindowRoute;

// Stands in for the system's browser (and for any other program the desktop would start for an
// address): records what it is given.
class HandedOver : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
  Q_INVOKABLE void open(const QUrl& url) { urls.push_back(url); }
};

const char* const kSchemes[] = {"http",   "https", "file",   "data",  "javascript",
                                "mailto", "ftp",   "morvex", "about", "x-custom"};

// Opens a new window for d.url by a link with target=_blank or by window.open.
const char* const kAct =
    "function act(d) {"
    "  if (d.how === 'open') { window.open(d.url); return; }"
    "  const a = document.createElement('a');"
    "  a.href = d.url; a.target = '_blank'; a.textContent = 'x';"
    "  document.body.appendChild(a); a.click();"
    "}"
    "addEventListener('message', e => act(e.data));";

struct NewWindowCase {
  const char* name;
  const char* from;  // "top", "frame" (same site) or "other_frame" (another site)
  const char* how;   // "link" or "open"
  const char* url;   // {site}, {other} and {port} are filled in
  Route route;
};

void PrintTo(const NewWindowCase& c, std::ostream* os) { *os << c.name; }

class NewWindow : public testing::TestWithParam<NewWindowCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.start());
    ASSERT_TRUE(other_.start());
    const std::string frame = std::string("<!doctype html><p>frame<script>") + kAct + "</script>";
    site_.setPage("/frame", frame);
    other_.setPage("/frame", frame);
    site_.setPage("/", std::string("<!doctype html><title>top</title><script>") + kAct +
                           "</script><iframe id=frame src='/frame'></iframe>"
                           "<iframe id=other_frame src='" +
                           other_.url() + "/frame'></iframe>");
    for (const char* scheme : kSchemes)
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser_, "open");
    page_ = engine_.newPage();
    shell::qt::routeNewWindows(page_, std::make_shared<shell::qt::ServiceSite>(url("{site}")));
    ASSERT_TRUE(engine_.load(page_, url("{site}/")));
    // The top page's load ends after its frames' loads, so their listeners are in place.
    ASSERT_EQ(site_.count("/frame"), 1u);
    ASSERT_EQ(other_.count("/frame"), 1u);
    QObject::connect(page_, &QWebEnginePage::urlChanged,
                     [this](const QUrl& changed) { visited_.push_back(changed); });
  }
  void TearDown() override {
    for (const char* scheme : kSchemes)
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }

  // The web service's address: the site server's.
  virtual QString service() { return QString::fromStdString(site_.url()); }

  QUrl url(const char* text) {
    QString s = QString::fromUtf8(text);
    s.replace("{site}", service());
    s.replace("{other}", QString::fromStdString(other_.url()));
    s.replace("{port}", QString::number(site_.port()));
    return QUrl(s);
  }

  void request(const std::string& from, const std::string& how, const QUrl& target) {
    const QString message =
        QStringLiteral("{how: '%1', url: %2}")
            .arg(QString::fromStdString(how), QString::fromUtf8(jsString(target.toString())));
    if (from == "top")
      evaluate(page_, "act(" + message + "); 0");
    else
      evaluate(page_, QStringLiteral("document.getElementById('%1').contentWindow.postMessage(%2, "
                                     "'*'); 0")
                          .arg(QString::fromStdString(from), message));
  }
  static QByteArray jsString(const QString& s) {
    QString quoted = s;
    quoted.replace("\\", "\\\\").replace("'", "\\'");
    return ("'" + quoted + "'").toUtf8();
  }

  enginetest::TestSite site_, other_;
  enginetest::Engine engine_{[](const shell::AssetRequest& r) {
    return shell::AssetResponse{"text/html; charset=utf-8",
                                "<!doctype html><title>in-app</title><p>" + r.path};
  }};
  // Asks for a new window as `c` says and checks where it went.
  void expectRoute(const NewWindowCase& c) {
    const QUrl target = url(c.url);
    request(c.from, c.how, target);

    if (c.route == Route::InPlace) {
      ASSERT_TRUE(waitUntil([&] { return page_->url() == target; }, 10000))
          << "the window is at " << page_->url().toString().toStdString();
      enginetest::pump(300);
      EXPECT_EQ(visited_, std::vector<QUrl>{target});
      EXPECT_TRUE(browser_.urls.empty());
      return;
    }
    if (c.route == Route::Browser)
      ASSERT_TRUE(waitUntil([&] { return !browser_.urls.empty(); }, 10000));
    // A same-site request afterwards: once it has arrived, the one before would have too.
    const QUrl sentinel = url("{site}/sentinel");
    request("top", "open", sentinel);
    ASSERT_TRUE(waitUntil([&] { return page_->url() == sentinel; }, 10000));
    enginetest::pump(200);
    EXPECT_EQ(visited_, std::vector<QUrl>{sentinel}) << "the window went elsewhere first";
    if (c.route == Route::Browser)
      EXPECT_EQ(browser_.urls, std::vector<QUrl>{target});
    else
      EXPECT_TRUE(browser_.urls.empty()) << browser_.urls.front().toString().toStdString();
  }

  QWebEnginePage* page_ = nullptr;
  HandedOver browser_;
  std::vector<QUrl> visited_;
};

TEST_P(NewWindow, GoesWhereTheRulesSay) { expectRoute(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, NewWindow,
    testing::Values(
        NewWindowCase{"same_site_link", "top", "link", "{site}/next?a=1", Route::InPlace},
        NewWindowCase{"same_site_open", "top", "open", "{site}/next", Route::InPlace},
        NewWindowCase{"same_site_link_from_frame", "frame", "link", "{site}/next", Route::InPlace},
        NewWindowCase{"same_site_open_from_other_site_frame", "other_frame", "open",
                      "{site}/next#part", Route::InPlace},
        NewWindowCase{"in_app_open", "top", "open", "morvex://app/inner", Route::InPlace},
        NewWindowCase{"in_app_link_from_frame", "frame", "link", "morvex://app/inner?x=1",
                      Route::InPlace},
        NewWindowCase{"other_port_link", "top", "link", "{other}/elsewhere", Route::Browser},
        NewWindowCase{"other_port_open_from_frame", "frame", "open", "{other}/elsewhere?q=1",
                      Route::Browser},
        NewWindowCase{"other_site_from_its_own_frame", "other_frame", "link", "{other}/own",
                      Route::Browser},
        NewWindowCase{"other_host_same_port", "top", "open", "http://localhost:{port}/x",
                      Route::Browser},
        NewWindowCase{"https_site", "top", "link", "https://example.com/a?b=c#d", Route::Browser},
        NewWindowCase{"javascript_link", "top", "link", "javascript:document.title='x'",
                      Route::Refused},
        NewWindowCase{"javascript_open_from_frame", "frame", "open", "javascript:void 0",
                      Route::Refused},
        NewWindowCase{"file", "top", "open", "file:///etc/hostname", Route::Refused},
        NewWindowCase{"file_link_from_frame", "frame", "link", "file:///etc/hostname",
                      Route::Refused},
        NewWindowCase{"data", "top", "open", "data:text/html,<p>data", Route::Refused},
        NewWindowCase{"mailto", "top", "link", "mailto:someone@example.com", Route::Refused},
        NewWindowCase{"custom_scheme", "top", "link", "x-custom://open/this", Route::Refused},
        NewWindowCase{"in_app_scheme_other_host", "top", "open", "morvex://elsewhere/",
                      Route::Refused},
        NewWindowCase{"blank", "top", "open", "about:blank", Route::Refused}),
    [](const auto& info) { return std::string(info.param.name); });

// The web service at a sub-domain of a registrable domain (under localhost, which the engine
// resolves to loopback itself): its other hosts are its site, in any port; other domains and
// the other scheme are not.
class NewWindowSubdomain : public NewWindow {
 protected:
  QString service() override {
    return QStringLiteral("http://a.site.localhost:%1").arg(site_.port());
  }
};

TEST_P(NewWindowSubdomain, GoesWhereTheRulesSay) { expectRoute(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, NewWindowSubdomain,
    testing::Values(
        NewWindowCase{"sibling_link", "top", "link", "http://www.site.localhost:{port}/a",
                      Route::InPlace},
        NewWindowCase{"bare_domain_open", "top", "open", "http://site.localhost:{port}/b",
                      Route::InPlace},
        NewWindowCase{"sibling_other_port_from_frame", "frame", "open",
                      "http://pay.site.localhost:1/c", Route::InPlace},
        NewWindowCase{"other_domain", "top", "link", "http://other.localhost:{port}/",
                      Route::Browser},
        NewWindowCase{"localhost", "top", "open", "http://localhost:{port}/", Route::Browser},
        NewWindowCase{"ip_address", "top", "open", "http://127.0.0.1:{port}/", Route::Browser},
        NewWindowCase{"https", "top", "link", "https://www.site.localhost:{port}/",
                      Route::Browser}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#include "new_windows_test.moc"
