// New-window requests in a real engine (a link with target=_blank, window.open), from the top
// page and from frames of the same and of another site, each made in a person's click or by
// the page itself from a timer: what a click asks for goes where the rules say (the web
// service's own site and the in-app origin open in place, in the asking window; other http(s)
// sites go to the system's browser; every other scheme opens nothing); what no click asked for
// opens nothing at all.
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

// Each document opens a new window for d.url by a link with target=_blank or by window.open.
// A frame is told what to do by a message: at once from a timer of its own, or when a click
// reaches its button (it says when it is ready).
const char* const kAct =
    "function act(d) {"
    "  if (d.how === 'open') { window.open(d.url); return; }"
    "  const a = document.createElement('a');"
    "  a.href = d.url; a.target = '_blank'; a.textContent = 'x';"
    "  document.body.appendChild(a); a.click();"
    "}"
    "let armed = null;"
    "addEventListener('message', e => {"
    "  const d = e.data;"
    "  if (!d || !d.how) return;"
    "  if (d.by === 'timer') { setTimeout(() => act(d), 0); return; }"
    "  armed = d;"
    "  parent.postMessage({armed: d.from}, '*');"
    "});";

// A button over the whole of each document, so that a click anywhere in it acts.
const char* const kButton =
    "<button style='position:fixed;left:0;top:0;width:100%;height:100%' "
    "onclick='act(armed)'>act</button>";

// Where each document of the page lies in the 800x600 view: a click at its point reaches it.
QPoint pointOf(const std::string& from) {
  if (from == "frame") return {400, 200};
  if (from == "other_frame") return {400, 400};
  return {400, 50};
}

struct NewWindowCase {
  const char* name;
  const char* from;  // "top", "frame" (same site) or "other_frame" (another site)
  const char* how;   // "link" or "open"
  const char* by;    // "click" (a person's) or "timer" (the page's own)
  const char* url;   // {site}, {other} and {port} are filled in
  Route route;       // where it goes; a timer's opens nothing at all
};

void PrintTo(const NewWindowCase& c, std::ostream* os) { *os << c.name; }

class NewWindow : public testing::TestWithParam<NewWindowCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.start());
    ASSERT_TRUE(other_.start());
    const std::string frame = std::string("<!doctype html><body style='margin:0'>") + kButton +
                              "<script>" + kAct + "</script>";
    site_.setPage("/frame", frame);
    other_.setPage("/frame", frame);
    const std::string place = "position:absolute;left:0;width:800px;height:200px;border:0;";
    site_.setPage("/", std::string("<!doctype html><title>top</title><body style='margin:0'>"
                                   "<button style='position:absolute;left:0;top:0;width:800px;"
                                   "height:100px' onclick='act(armed)'>act</button><script>") +
                           kAct +
                           "const ready = {};"
                           "addEventListener('message', e => {"
                           "  if (e.data && e.data.armed) ready[e.data.armed] = true; });"
                           "</script><iframe id=frame src='/frame' style='" +
                           place + "top:100px'></iframe><iframe id=other_frame src='" +
                           other_.url() + "/frame' style='" + place + "top:300px'></iframe>");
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

  // Asks for a new window to `target` from the document `from`, as `how`, by `by`: a person's
  // click on the document's button, or the document's own timer.
  void request(const std::string& from, const std::string& how, const std::string& by,
               const QUrl& target) {
    const QString message =
        QStringLiteral("{how: '%1', by: '%2', from: '%3', url: %4}")
            .arg(QString::fromStdString(how), QString::fromStdString(by),
                 QString::fromStdString(from), QString::fromUtf8(jsString(target.toString())));
    if (from == "top") {
      if (by == "timer") {
        evaluate(page_, "setTimeout(() => act(" + message + "), 0); 0");
        return;
      }
      evaluate(page_, "armed = " + message + "; 0");
    } else {
      const QString frame = QString::fromStdString(from);
      evaluate(page_, QStringLiteral("ready['%1'] = false; document.getElementById('%1')"
                                     ".contentWindow.postMessage(%2, '*'); 0")
                          .arg(frame, message));
      if (by == "timer") return;
      ASSERT_TRUE(waitUntil(
          [&] { return evaluate(page_, "ready['" + frame + "'] === true").toBool(); }, 10000))
          << "the frame " << from << " never said it was ready";
    }
    enginetest::click(page_, pointOf(from));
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
    request(c.from, c.how, c.by, target);
    const Route route = std::string(c.by) == "click" ? c.route : Route::Refused;

    if (route == Route::InPlace) {
      ASSERT_TRUE(waitUntil([&] { return page_->url() == target; }, 10000))
          << "the window is at " << page_->url().toString().toStdString();
      enginetest::pump(300);
      EXPECT_EQ(visited_, std::vector<QUrl>{target});
      EXPECT_TRUE(browser_.urls.empty());
      return;
    }
    if (route == Route::Browser)
      ASSERT_TRUE(waitUntil([&] { return !browser_.urls.empty(); }, 10000));
    // A same-site request clicked afterwards: once it has arrived, the one before would have
    // too.
    const QUrl sentinel = url("{site}/sentinel");
    request("top", "open", "click", sentinel);
    ASSERT_TRUE(waitUntil([&] { return page_->url() == sentinel; }, 10000));
    enginetest::pump(200);
    EXPECT_EQ(visited_, std::vector<QUrl>{sentinel}) << "the window went elsewhere first";
    if (route == Route::Browser)
      EXPECT_EQ(browser_.urls, std::vector<QUrl>{target});
    else
      EXPECT_TRUE(browser_.urls.empty()) << browser_.urls.front().toString().toStdString();
    // Not even an attachment of the site's, which would have been saved without a new page.
    const std::string asked =
        target.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString();
    if (target.host() == url("{site}").host() && target.port() == site_.port())
      EXPECT_EQ(site_.count(asked), 0u) << asked << " was asked of the site";
  }

  QWebEnginePage* page_ = nullptr;
  HandedOver browser_;
  std::vector<QUrl> visited_;
};

TEST_P(NewWindow, GoesWhereTheRulesSay) { expectRoute(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, NewWindow,
    testing::Values(
        NewWindowCase{"same_site_link", "top", "link", "click", "{site}/next?a=1", Route::InPlace},
        NewWindowCase{"same_site_open", "top", "open", "click", "{site}/next", Route::InPlace},
        NewWindowCase{"same_site_link_from_frame", "frame", "link", "click", "{site}/next",
                      Route::InPlace},
        NewWindowCase{"same_site_open_from_other_site_frame", "other_frame", "open", "click",
                      "{site}/next#part", Route::InPlace},
        NewWindowCase{"in_app_open", "top", "open", "click", "morvex://app/inner", Route::InPlace},
        NewWindowCase{"in_app_link_from_frame", "frame", "link", "click", "morvex://app/inner?x=1",
                      Route::InPlace},
        NewWindowCase{"other_port_link", "top", "link", "click", "{other}/elsewhere",
                      Route::Browser},
        NewWindowCase{"other_port_open_from_frame", "frame", "open", "click",
                      "{other}/elsewhere?q=1", Route::Browser},
        NewWindowCase{"other_site_from_its_own_frame", "other_frame", "link", "click",
                      "{other}/own", Route::Browser},
        NewWindowCase{"other_host_same_port", "top", "open", "click", "http://localhost:{port}/x",
                      Route::Browser},
        NewWindowCase{"https_site", "top", "link", "click", "https://example.com/a?b=c#d",
                      Route::Browser},
        NewWindowCase{"javascript_link", "top", "link", "click", "javascript:document.title='x'",
                      Route::Refused},
        NewWindowCase{"javascript_open_from_frame", "frame", "open", "click", "javascript:void 0",
                      Route::Refused},
        NewWindowCase{"file", "top", "open", "click", "file:///etc/hostname", Route::Refused},
        NewWindowCase{"file_link_from_frame", "frame", "link", "click", "file:///etc/hostname",
                      Route::Refused},
        NewWindowCase{"data", "top", "open", "click", "data:text/html,<p>data", Route::Refused},
        NewWindowCase{"mailto", "top", "link", "click", "mailto:someone@example.com",
                      Route::Refused},
        NewWindowCase{"custom_scheme", "top", "link", "click", "x-custom://open/this",
                      Route::Refused},
        NewWindowCase{"in_app_scheme_other_host", "top", "open", "click", "morvex://elsewhere/",
                      Route::Refused},
        NewWindowCase{"blank", "top", "open", "click", "about:blank", Route::Refused},
        // Another site's frame clicked: what a click there asks for goes where the rules say.
        NewWindowCase{"other_site_open_from_its_own_frame", "other_frame", "open", "click",
                      "{other}/ad", Route::Browser},
        // No click: a popup from a timer opens nothing, wherever it would go and wherever it
        // comes from.
        NewWindowCase{"timer_open_other_site", "top", "open", "timer", "https://example.com/ad",
                      Route::Browser},
        NewWindowCase{"timer_link_other_port", "top", "link", "timer", "{other}/ad",
                      Route::Browser},
        NewWindowCase{"timer_open_same_site", "top", "open", "timer", "{site}/next",
                      Route::InPlace},
        NewWindowCase{"timer_link_attachment", "top", "link", "timer",
                      "{site}/file?size=10&name=ad.exe", Route::InPlace},
        NewWindowCase{"timer_open_from_frame", "frame", "open", "timer", "{other}/ad",
                      Route::Browser},
        NewWindowCase{"timer_open_from_other_site_frame", "other_frame", "open", "timer",
                      "{other}/ad", Route::Browser},
        NewWindowCase{"timer_link_from_other_site_frame", "other_frame", "link", "timer",
                      "https://example.com/ad", Route::Browser},
        NewWindowCase{"timer_same_site_from_other_site_frame", "other_frame", "open", "timer",
                      "{site}/next", Route::InPlace}),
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
    testing::Values(NewWindowCase{"sibling_link", "top", "link", "click",
                                  "http://www.site.localhost:{port}/a", Route::InPlace},
                    NewWindowCase{"bare_domain_open", "top", "open", "click",
                                  "http://site.localhost:{port}/b", Route::InPlace},
                    NewWindowCase{"sibling_other_port_from_frame", "frame", "open", "click",
                                  "http://pay.site.localhost:1/c", Route::InPlace},
                    NewWindowCase{"other_domain", "top", "link", "click",
                                  "http://other.localhost:{port}/", Route::Browser},
                    NewWindowCase{"localhost", "top", "open", "click", "http://localhost:{port}/",
                                  Route::Browser},
                    NewWindowCase{"ip_address", "top", "open", "click", "http://127.0.0.1:{port}/",
                                  Route::Browser},
                    NewWindowCase{"https", "top", "link", "click",
                                  "https://www.site.localhost:{port}/", Route::Browser}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#include "new_windows_test.moc"
