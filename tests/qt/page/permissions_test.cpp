// What pages may do, in a real engine: notifications for the web service's own site only,
// shown as the shell's messages with the page's title and body and clicked through to the
// page; every other capability refused; the clipboard written, never read.
#include "shell/qt/page/permissions.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "engine_support.h"
#include "local_servers.h"
#include "shell/qt/page/notifications.h"
#include "test_desktop.h"

namespace {

using enginetest::evaluate;
using enginetest::pump;
using enginetest::waitUntil;

struct Message {
  QString title;
  QString body;
  std::function<void()> onClick;
};

// Runs `script`, an expression giving a promise, and waits for what it settles to: its value,
// or "rejected:" and the error's name.
QString settle(QWebEnginePage* page, const QString& script) {
  evaluate(page, "window.settled = undefined; Promise.resolve().then(() => " + script +
                     ").then(v => { window.settled = String(v); },"
                     " e => { window.settled = 'rejected:' + e.name; }); 0");
  QString value;
  waitUntil(
      [&] {
        const QVariant v = evaluate(page, "window.settled");
        if (v.isValid() && !v.isNull()) value = v.toString();
        return !value.isEmpty();
      },
      15000);
  return value;
}

// A page whose permissions are answered for the web service at `service`; {port} in it is the
// port of the site's server.
class PermissionsFixture : public testing::Test {
 protected:
  PermissionsFixture()
      : engine_([](const shell::AssetRequest&) { return shell::AssetResponse{}; }) {
    EXPECT_TRUE(site_.start());
    EXPECT_TRUE(other_.start());
  }
  void open(QString service) {
    service.replace("{port}", QString::number(site_.port()));
    page_ = engine_.newPage();
    shell::qt::answerPermissionRequests(page_,
                                        std::make_shared<shell::qt::ServiceSite>(QUrl(service)));
    shell::qt::allowClipboardWriting(page_);
    shell::qt::presentNotifications(page_->profile(), presenter_, [this] { ++clicks_; });
  }

  QUrl at(const enginetest::HttpServer& server, const char* path = "/") {
    return QUrl(QString::fromStdString(server.url()) + path);
  }

  enginetest::FakeWebService site_;
  enginetest::FakeWebService other_;
  // Before the engine, so that they outlive the profile.
  std::vector<Message> messages_;
  int clicks_ = 0;
  enginetest::TestDesktop desktop_{
      [this](shell::core::NotificationId id, const shell::core::Notification& notification) {
        messages_.push_back({QString::fromStdString(notification.title),
                             QString::fromStdString(notification.body),
                             [this, id] { desktop_.click(id); }});
      }};
  shell::core::NotificationPresenter presenter_{desktop_};
  enginetest::Engine engine_;
  QWebEnginePage* page_ = nullptr;
};

// The web service at the site server's IP address and port, a site of its own.
class PagePermissions : public PermissionsFixture {
 protected:
  PagePermissions() { open("http://127.0.0.1:{port}"); }
};

TEST_F(PagePermissions, NotificationsOfTheSiteAreShownAndClickedThrough) {
  ASSERT_TRUE(engine_.load(page_, at(site_, "/inbox")));
  EXPECT_EQ(settle(page_, "Notification.requestPermission()"), "granted");
  evaluate(page_,
           "window.events = [];"
           "const n = new Notification('新任务 <b>', {body: '有人申请了\\n你的任务 & 更多'});"
           "n.onshow = () => events.push('show'); n.onclick = () => events.push('click'); 0");
  ASSERT_TRUE(waitUntil([&] { return !messages_.empty(); }, 10000)) << "no message";
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].title, QStringLiteral("新任务 <b>"));
  EXPECT_EQ(messages_[0].body, QStringLiteral("有人申请了\n你的任务 & 更多"));
  EXPECT_EQ(clicks_, 0);

  messages_[0].onClick();
  EXPECT_EQ(clicks_, 1);
  EXPECT_TRUE(waitUntil([&] {
    return evaluate(page_, "events.join(',')").toString() == QStringLiteral("show,click");
  })) << evaluate(page_, "events.join(',')").toString().toStdString();
}

struct Request {
  const char* name;
  bool otherSite;  // the page comes from another port of the same host
  const char* script;
  const char* expected;
  bool notifies = false;  // a notification shown afterwards reaches the person
};

class PermissionTable : public PagePermissions, public testing::WithParamInterface<Request> {};

TEST_P(PermissionTable, Answered) {
  const Request& request = GetParam();
  ASSERT_TRUE(engine_.load(page_, at(request.otherSite ? other_ : site_)));
  EXPECT_EQ(settle(page_, request.script).toStdString(), request.expected);
  // A notification that a page shows anyway never reaches the person unless granted.
  evaluate(page_, "try { new Notification('t', {body: 'b'}); } catch (e) {} 0");
  pump(500);
  EXPECT_EQ(messages_.size(), request.notifies ? 1u : 0u);
}

const char kLocation[] =
    "new Promise((ok, no) => navigator.geolocation.getCurrentPosition("
    "() => ok('located'), e => ok('refused-' + e.code)))";

INSTANTIATE_TEST_SUITE_P(
    Table, PermissionTable,
    testing::Values(
        Request{"notifications_site", false, "Notification.requestPermission()", "granted", true},
        Request{"notifications_other_port", true, "Notification.requestPermission()", "denied"},
        Request{"location_site", false, kLocation, "refused-1"},
        Request{"location_other_port", true, kLocation, "refused-1"},
        Request{"clipboard_read_site", false, "navigator.clipboard.readText()",
                "rejected:NotAllowedError"},
        Request{"clipboard_read_other_port", true, "navigator.clipboard.readText()",
                "rejected:NotAllowedError"},
        Request{"paste_command_site", false, "document.execCommand('paste')", "false"},
        Request{"clipboard_read_state_site", false,
                "navigator.permissions.query({name: 'clipboard-read'}).then(s => s.state)",
                "denied"},
        Request{"clipboard_write_state_site", false,
                "navigator.permissions.query({name: 'clipboard-write'}).then(s => s.state)",
                "granted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PagePermissions, SameHostByAnotherNameIsAnotherSite) {
  // localhost and 127.0.0.1 reach the same server, but are not the same site.
  QUrl byName = at(site_);
  byName.setHost(QStringLiteral("localhost"));
  ASSERT_TRUE(engine_.load(page_, byName));
  EXPECT_EQ(settle(page_, "Notification.requestPermission()"), "denied");
}

// The web service at a sub-domain of a registrable domain (under localhost, which the engine
// resolves to loopback itself): every host of that domain is the service's site, whatever its
// port; other domains, localhost itself and the IP address are not.
struct HostCase {
  const char* name;
  const char* page;  // {port}: the site server's, {other}: another server's
  const char* permission;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class SiteHosts : public PermissionsFixture, public testing::WithParamInterface<HostCase> {
 protected:
  SiteHosts() { open("http://a.site.localhost:{port}/start"); }
};

TEST_P(SiteHosts, NotifyAsTheirSiteSays) {
  QString page = QString::fromUtf8(GetParam().page);
  page.replace("{port}", QString::number(site_.port()));
  page.replace("{other}", QString::number(other_.port()));
  ASSERT_TRUE(engine_.load(page_, QUrl(page)));
  EXPECT_EQ(settle(page_, "Notification.requestPermission()").toStdString(), GetParam().permission);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SiteHosts,
    testing::Values(HostCase{"same_host", "http://a.site.localhost:{port}/", "granted"},
                    HostCase{"sibling", "http://www.site.localhost:{port}/x", "granted"},
                    HostCase{"bare_domain", "http://site.localhost:{port}/", "granted"},
                    HostCase{"deeper", "http://pay.b.site.localhost:{port}/", "granted"},
                    HostCase{"other_port", "http://www.site.localhost:{other}/", "granted"},
                    HostCase{"other_domain", "http://other.localhost:{port}/", "denied"},
                    HostCase{"suffix_alike", "http://site.localhost.other.localhost:{port}/",
                             "denied"},
                    HostCase{"localhost", "http://localhost:{port}/", "denied"},
                    HostCase{"ip_address", "http://127.0.0.1:{port}/", "denied"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
