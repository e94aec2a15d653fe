// What pages may do, in a real engine: notifications for the web service's own site only,
// shown as the shell's messages with the page's title and body and clicked through to the
// page; every other capability refused; the clipboard written, never read.
#include "shell/qt/page_permissions.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "engine_support.h"
#include "local_servers.h"
#include "shell/qt/notifications.h"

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

class PagePermissions : public testing::Test {
 protected:
  PagePermissions() : engine_([](const shell::AssetRequest&) { return shell::AssetResponse{}; }) {
    EXPECT_TRUE(site_.start());
    EXPECT_TRUE(other_.start());
    page_ = engine_.newPage();
    shell::qt::answerPermissionRequests(
        page_, std::make_shared<shell::qt::ServiceSite>(QUrl(QString::fromStdString(site_.url()))));
    shell::qt::allowClipboardWriting(page_);
    shell::qt::presentNotifications(
        page_->profile(),
        [this](const QString& title, const QString& body, std::function<void()> onClick) {
          messages_.push_back({title, body, std::move(onClick)});
        },
        [this] { ++clicks_; });
  }

  QUrl at(const enginetest::HttpServer& server, const char* path = "/") {
    return QUrl(QString::fromStdString(server.url()) + path);
  }

  enginetest::FakeWebService site_;
  enginetest::FakeWebService other_;
  enginetest::Engine engine_;
  QWebEnginePage* page_;
  std::vector<Message> messages_;
  int clicks_ = 0;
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

}  // namespace
