// The shell page in the host's real window, under a display with a window manager: its
// buttons minimise, maximise and restore the window through WindowService, its title bar moves
// the window, a remote page calling the same operations changes nothing, and the close
// button terminates the agent that the host started and ends the run. Clicks and drags are
// real pointer events (xdotool).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "host/asset_handler.h"
#include "host/window_service.h"
#include "local_servers.h"
#include "shell/qt/window/ui_thread.h"
#include "shell/shell.h"

namespace {

using namespace std::chrono_literals;
using shell::qt::runOnUiThread;

// Drives the running application from a thread of its own.
class Driver {
 public:
  bool waitFor(const std::function<bool()>& onUi, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      bool holds = false;
      runOnUiThread([&] { holds = onUi(); });
      if (holds) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  // The shell's window: a main window with its web view in it.
  bool findView() {
    return waitFor([this] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible())
          if (auto* view = qobject_cast<QWebEngineView*>(window->centralWidget())) {
            window_ = window;
            view_ = view;
          }
      return !view_.isNull();
    });
  }

  QVariant js(const QString& script) {
    auto result = std::make_shared<std::promise<QVariant>>();
    auto future = result->get_future();
    runOnUiThread([&] {
      if (view_)
        view_->page()->runJavaScript(script, [result](const QVariant& v) { result->set_value(v); });
    });
    if (future.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "no result of " << script.toStdString();
      return {};
    }
    return future.get();
  }

  // The centre of the element `selector` on the screen.
  QPoint centreOf(const QString& selector) {
    const QString json =
        js("JSON.stringify((r => ({x: r.left + r.width / 2, y: r.top + r.height / 2}))("
           "document.querySelector('" +
           selector + "').getBoundingClientRect()))")
            .toString();
    const QJsonObject at = QJsonDocument::fromJson(json.toUtf8()).object();
    QPoint global;
    runOnUiThread([&] { global = view_->mapToGlobal(QPoint(at["x"].toInt(), at["y"].toInt())); });
    return global;
  }

  static void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  void click(const QString& selector) {
    const QPoint at = centreOf(selector);
    xdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
            " click 1");
  }

  template <typename T>
  T onUi(const std::function<T()>& read) {
    T value{};
    runOnUiThread([&] { value = read(); });
    return value;
  }
  bool minimised() {
    return onUi<bool>([this] { return window_ && window_->isMinimized(); });
  }
  bool maximised() {
    return onUi<bool>([this] { return window_ && window_->isMaximized(); });
  }
  QRect frame() {
    return onUi<QRect>([this] { return window_ ? window_->frameGeometry() : QRect(); });
  }

  QPointer<QMainWindow> window_;
  QPointer<QWebEngineView> view_;
};

// Sees, on a connection of its own, the pointer leave `window` because another client took the
// pointer: the window manager does that as it starts moving the window. Until then, the pointer's
// moves are the window's own, and a move the window manager has not yet taken over is lost.
class PointerTakenWatch {
 public:
  explicit PointerTakenWatch(xcb_window_t window)
      : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
    if (xcb_connection_has_error(connection_.get())) return;
    const uint32_t mask = XCB_EVENT_MASK_LEAVE_WINDOW;
    xcb_change_window_attributes(connection_.get(), window, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server has the mask before the caller presses anything.
    std::free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()),
                                        nullptr));
  }

  bool waitUntilTaken(std::chrono::milliseconds timeout) {
    if (xcb_connection_has_error(connection_.get())) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        const bool taken =
            (event->response_type & 0x7f) == XCB_LEAVE_NOTIFY &&
            reinterpret_cast<xcb_leave_notify_event_t*>(event)->mode == XCB_NOTIFY_MODE_GRAB;
        std::free(event);
        if (taken) return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
};

bool running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// A remote page that talks to the bridge object with Qt's own channel client.
class RemoteSite : public enginetest::HttpServer {
 public:
  RemoteSite() {
    QFile clientFile(":/qtwebchannel/qwebchannel.js");
    clientFile.open(QIODevice::ReadOnly);
    client_ = clientFile.readAll().toStdString();
    server_.Get("/qwebchannel.js", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(client_, "text/javascript");
    });
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<!doctype html><title>remote</title><script src='/qwebchannel.js'></script><script>"
          "window.answers = [];"
          "new QWebChannel(qt.webChannelTransport, ch => {"
          "  const b = ch.objects.morvexBridge;"
          "  b.answered.connect((id, error) => answers.push(error));"
          "  ['Minimise', 'ToggleMaximise', 'Hide', 'Close'].forEach("
          "    (op, i) => b.call(i, 'morvex.WindowService.' + op));"
          "});</script>",
          "text/html");
    });
  }
  ~RemoteSite() override { stop(); }

 private:
  std::string client_;
};

TEST(ShellWindow, ButtonsDragRemotePageAndClose) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display with a window manager";
  enginetest::FakeWebService web;
  ASSERT_TRUE(web.start());

  auto agent = platform::startHidden("/bin/sleep", {"600"});
  ASSERT_TRUE(agent);
  const pid_t agentPid = static_cast<pid_t>(agent->id());
  host::WindowService service(std::move(*agent));

  shell::AppSettings settings;
  settings.name = "morvex";
  settings.description = "墨芮帮办";
  settings.qualifier = "morvex";
  settings.services = {service.published()};
  settings.assetHandler = host::assetHandler(web.url());
  int argc = 1;
  char name[] = "morvex";
  char* argv[] = {name, nullptr};
  auto app = shell::createApplication(settings, argc, argv);
  ASSERT_TRUE(app);
  service.attach(**app);
  shell::WindowSettings window;
  window.title = "墨芮帮办";
  window.url = "morvex://app/";
  window.width = 1180;
  window.height = 760;
  (*app)->describeWindow(window);

  RemoteSite remote;
  ASSERT_TRUE(remote.start());

  std::atomic<bool> runEnded{false};
  auto drive = [&](Driver& d) {
    ASSERT_TRUE(d.findView()) << "no window";
    for (int i = 0; i < 250 && !d.js("!!window.morvex").toBool(); ++i)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(d.js("!!window.morvex").toBool()) << "no shell page with its runtime";
    // Let the window manager settle the frame.
    std::this_thread::sleep_for(500ms);
    const QRect normal = d.frame();

    // Maximise, then restore to the same place and size.
    d.click("#maxBtn");
    EXPECT_TRUE(d.waitFor([&] { return d.window_->isMaximized(); })) << "not maximised";
    std::this_thread::sleep_for(300ms);
    d.click("#maxBtn");
    EXPECT_TRUE(d.waitFor([&] { return !d.window_->isMaximized(); })) << "not restored";
    EXPECT_TRUE(d.waitFor([&] { return d.window_->frameGeometry() == normal; }))
        << "restored elsewhere";

    // A press on the title bar's drag area moves the window with the pointer.
    const QPoint grab = d.centreOf(".drag > span:last-child");
    PointerTakenWatch moveStarted(d.onUi<WId>([&] { return d.window_->winId(); }));
    Driver::xdotool("mousemove --sync " + std::to_string(grab.x()) + " " +
                    std::to_string(grab.y()) + " mousedown 1");
    // The press reaches the page, which asks the window manager to move the window; the
    // pointer moves once it has taken over.
    EXPECT_TRUE(moveStarted.waitUntilTaken(10s)) << "the window manager did not start moving";
    for (int step = 1; step <= 8; ++step) {
      std::this_thread::sleep_for(40ms);
      Driver::xdotool("mousemove --sync " + std::to_string(grab.x() + 15 * step) + " " +
                      std::to_string(grab.y() + 10 * step));
    }
    Driver::xdotool("mouseup 1");
    EXPECT_TRUE(d.waitFor([&] {
      return d.window_->frameGeometry().topLeft() == normal.topLeft() + QPoint(120, 80);
    })) << "moved to ("
        << d.frame().x() << "," << d.frame().y() << ") from (" << normal.x() << "," << normal.y()
        << ")";
    // A press on the controls does not move it.
    const QRect beforeControls = d.frame();
    const QPoint control = d.centreOf(".controls");
    Driver::xdotool("mousemove --sync " + std::to_string(control.x() - 30) + " " +
                    std::to_string(control.y()) + " mousedown 1 mousemove --sync " +
                    std::to_string(control.x() - 130) + " " + std::to_string(control.y() + 60) +
                    " mouseup 1");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(d.frame(), beforeControls);

    // Minimise.
    d.click("#minBtn");
    EXPECT_TRUE(d.waitFor([&] { return d.window_->isMinimized(); })) << "not minimised";
    runOnUiThread([&] {
      d.window_->showNormal();
      d.window_->activateWindow();
    });
    EXPECT_TRUE(d.waitFor([&] { return !d.window_->isMinimized() && d.window_->isVisible(); }));

    // Another window comes to the front: a load of the page afterwards leaves it there (only
    // the first load shows the window and brings it forward).
    QPointer<QWidget> other;
    runOnUiThread([&] {
      other = new QWidget();
      other->setWindowTitle("another window");
      other->setGeometry(0, 0, 160, 90);
      other->show();
      other->raise();
      other->activateWindow();
    });
    EXPECT_TRUE(d.waitFor([&] { return QApplication::activeWindow() == other; }))
        << "the other window did not come to the front";

    // A remote page in the same window calls every operation: each is refused.
    runOnUiThread([&] { d.view_->setUrl(QUrl(QString::fromStdString(remote.url() + "/"))); });
    bool answered = false;
    for (int i = 0; i < 250 && !answered; ++i) {
      std::this_thread::sleep_for(20ms);
      answered = d.js("window.answers ? window.answers.length : 0").toInt() == 4;
    }
    EXPECT_TRUE(answered);
    for (const QVariant& answer : d.js("window.answers").toList())
      EXPECT_TRUE(answer.toString().startsWith("refused")) << answer.toString().toStdString();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(d.minimised());
    EXPECT_FALSE(d.maximised());
    EXPECT_TRUE(d.onUi<bool>([&] { return d.window_ && d.window_->isVisible(); }));
    EXPECT_TRUE(running(agentPid)) << "the agent was ended by a remote page";
    EXPECT_TRUE(d.onUi<bool>([&] { return other && QApplication::activeWindow() == other; }))
        << "the remote page's load brought the window forward";
    runOnUiThread([&] { delete other; });

    // Back on the shell page, the close button ends the agent and the run.
    runOnUiThread([&] { d.view_->setUrl(QUrl("morvex://app/")); });
    for (int i = 0; i < 250 && !d.js("!!window.morvex").toBool(); ++i)
      std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);
    d.click("#closeBtn");
    for (int i = 0; i < 500 && !runEnded; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(runEnded) << "the close button did not end the run";
  };
  std::thread driverThread([&] {
    Driver d;
    drive(d);
    if (!runEnded) (*app)->quit();
  });

  const auto ran = (*app)->run();
  runEnded = true;
  driverThread.join();
  EXPECT_TRUE(ran);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 100 && ended == 0; ++i) {
    ended = ::waitpid(agentPid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(20ms);
  }
  if (ended == 0) {
    ::kill(agentPid, SIGKILL);
    ::waitpid(agentPid, &status, 0);
    FAIL() << "the agent was not terminated";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  char home[] = "/tmp/morvex-window-test-XXXXXX";
  if (!::mkdtemp(home)) return 2;
  ::setenv("HOME", home, 1);
  ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
  // A session bus address where nothing answers: no bus of the person's, and none that libdbus
  // would autolaunch (which forks from Qt's D-Bus thread).
  ::setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + std::string(home) + "/no-session-bus").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
