// The call bridge in a real engine: an in-app page calls a published operation by its
// qualified name through the runtime script; the operation runs off the UI thread with the
// calling window in its context, and the page's promise settles once it has returned. A page
// of another origin in the same view reaches the bridge object too, and is refused.
#include "shell/qt/window/bridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QWebEnginePage>
#include <atomic>
#include <thread>

#include "engine_support.h"
#include "host/asset_handler.h"
#include "local_servers.h"
#include "shell/core/window/tasks.h"
#include "shell/qt/window/ui_thread.h"
#include "tests/inert_window.h"

namespace {

using enginetest::evaluate;
using enginetest::waitUntil;

using testing_support::InertWindow;

struct Recorded {
  std::atomic<int> calls{0};
  std::atomic<bool> offUiThread{false};
  std::atomic<bool> handedOverToUi{false};
  std::atomic<const shell::Window*> window{nullptr};
  std::atomic<bool> release{true};
};

class Bridge : public testing::Test {
 protected:
  Bridge() : engine_(host::assetHandler("https://srv.example")) {
    page_ = engine_.newPage();
    shell::Service service{
        "TestService", {{"Record", [this](const shell::CallContext& context) {
                           auto* ui = QCoreApplication::instance()->thread();
                           recorded_.offUiThread = QThread::currentThread() != ui;
                           recorded_.window = context.window.get();
                           while (!recorded_.release) std::this_thread::yield();
                           shell::qt::runOnUiThread(
                               [&] { recorded_.handedOverToUi = QThread::currentThread() == ui; });
                           ++recorded_.calls;
                         }}}};
    shell::qt::attachBridge(page_, window_, {service}, "morvex", tasks_);
  }

  // Calls `name` through the page's runtime script; the outcome lands in window.outcome.
  void callFromPage(const QString& name) {
    evaluate(page_, "window.outcome = undefined; window.morvex.call('" + name +
                        "').then(() => window.outcome = 'ok', e => window.outcome = "
                        "'error: ' + e.message); 0");
  }
  QString outcome() { return evaluate(page_, "String(window.outcome)").toString(); }

  enginetest::Engine engine_;
  QWebEnginePage* page_;
  std::shared_ptr<InertWindow> window_ = std::make_shared<InertWindow>();
  Recorded recorded_;
  shell::core::Tasks tasks_;
};

TEST_F(Bridge, InAppPageCallsOffTheUiThreadWithItsWindow) {
  ASSERT_TRUE(engine_.load(page_, QUrl("morvex://app/")));
  ASSERT_TRUE(waitUntil([&] { return evaluate(page_, "!!window.morvex").toBool(); }));
  recorded_.release = false;
  callFromPage("morvex.TestService.Record");
  // While the operation runs, the UI thread goes on and the page has no answer yet.
  enginetest::pump(300);
  EXPECT_EQ(outcome(), "undefined");
  EXPECT_EQ(recorded_.calls, 0);
  recorded_.release = true;
  ASSERT_TRUE(waitUntil([&] { return outcome() != "undefined"; }));
  EXPECT_EQ(outcome(), "ok");
  EXPECT_EQ(recorded_.calls, 1);
  EXPECT_TRUE(recorded_.offUiThread);
  EXPECT_TRUE(recorded_.handedOverToUi);
  EXPECT_EQ(recorded_.window.load(), window_.get());
}

TEST_F(Bridge, UnknownNamesAreRefused) {
  ASSERT_TRUE(engine_.load(page_, QUrl("morvex://app/")));
  ASSERT_TRUE(waitUntil([&] { return evaluate(page_, "!!window.morvex").toBool(); }));
  for (const char* name : {"TestService.Record", "other.TestService.Record",
                           "morvex.TestService.record", "morvex.TestService"}) {
    callFromPage(name);
    ASSERT_TRUE(waitUntil([&] { return outcome() != "undefined"; })) << name;
    EXPECT_TRUE(outcome().startsWith("error:")) << name;
  }
  EXPECT_EQ(recorded_.calls, 0);
}

// A remote page shown directly in the view has the channel's transport as well; it talks to
// the bridge object with Qt's own client, and every call is refused and runs nothing.
TEST_F(Bridge, RemotePageIsRefused) {
  QFile channelClient(":/qtwebchannel/qwebchannel.js");
  ASSERT_TRUE(channelClient.open(QIODevice::ReadOnly));
  const std::string client = channelClient.readAll().toStdString();
  class Remote : public enginetest::HttpServer {
   public:
    ~Remote() override { stop(); }
    explicit Remote(std::string client) {
      server_.Get("/qwebchannel.js", [client](const httplib::Request&, httplib::Response& res) {
        res.set_content(client, "text/javascript");
      });
      server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!doctype html><script src='/qwebchannel.js'></script><script>"
            "window.answers = [];"
            "new QWebChannel(qt.webChannelTransport, ch => {"
            "  const b = ch.objects.morvexBridge;"
            "  b.answered.connect((id, error) => answers.push(error));"
            "  b.call(1, 'morvex.TestService.Record');"
            "  b.startMove();"
            "  b.call(2, 'morvex.TestService.Record');"
            "});</script>",
            "text/html");
      });
    }
  } site(client);
  ASSERT_TRUE(site.start());
  ASSERT_TRUE(engine_.load(page_, QUrl(QString::fromStdString(site.url() + "/"))));
  ASSERT_TRUE(waitUntil([&] { return evaluate(page_, "window.answers.length").toInt() == 2; }));
  for (const QVariant& answer : evaluate(page_, "window.answers").toList())
    EXPECT_TRUE(answer.toString().startsWith("refused")) << answer.toString().toStdString();
  enginetest::pump(300);
  EXPECT_EQ(recorded_.calls, 0);

  // The same view back on the in-app origin may call again.
  ASSERT_TRUE(engine_.load(page_, QUrl("morvex://app/")));
  ASSERT_TRUE(waitUntil([&] { return evaluate(page_, "!!window.morvex").toBool(); }));
  callFromPage("morvex.TestService.Record");
  ASSERT_TRUE(waitUntil([&] { return outcome() != "undefined"; }));
  EXPECT_EQ(outcome(), "ok");
  EXPECT_EQ(recorded_.calls, 1);
}

// In a frame there is no bridge: a frame of the in-app origin, even inside the shell page, is
// refused (the origin is never shown in a frame), so no runtime script runs there and no call of
// it reaches the host. (Where a frame runs the runtime script, it finds no transport and refuses
// the call itself: the runtime script's own test.)
TEST_F(Bridge, FramesHaveNoBridge) {
  ASSERT_TRUE(engine_.load(page_, QUrl("morvex://app/")));
  // A frame of its own: the shell page's content frame is the page's to navigate (its probe
  // falls back to the server address a few seconds after the load).
  evaluate(page_,
           "window.frameLoaded = false; const f = document.createElement('iframe');"
           " f.id = 'testFrame'; f.onload = () => window.frameLoaded = true; f.src = '/framed';"
           " document.body.appendChild(f); 0");
  ASSERT_TRUE(waitUntil([&] { return evaluate(page_, "window.frameLoaded").toBool(); }));
  // The engine's own error page, of no origin the shell page may reach into.
  EXPECT_FALSE(evaluate(page_,
                        "(() => { try { return testFrame.contentDocument !== null; } catch (e) {"
                        " return false; } })()")
                   .toBool())
      << "the frame shows a page of the in-app origin";
  EXPECT_FALSE(evaluate(page_,
                        "(() => { try { return !!testFrame.contentWindow.morvex; } catch "
                        "(e) { return false; } })()")
                   .toBool())
      << "the frame has the runtime's bridge";
  EXPECT_EQ(recorded_.calls, 0);
}

}  // namespace
