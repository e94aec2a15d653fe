// The test program's entry: an offscreen QApplication with the in-app scheme registered, a
// temporary HOME of its own, then every test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine_support.h"
#include "shell/qt/window/in_app.h"

namespace enginetest {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  waitUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

QVariant evaluate(QWebEnginePage* page, const QString& script) {
  // Shared with the callback, which may still come once this has given up waiting.
  auto result = std::make_shared<std::optional<QVariant>>();
  page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
  if (!waitUntil([&] { return result->has_value(); }, 20000)) {
    ADD_FAILURE() << "no result of: " << script.toStdString();
    return {};
  }
  return **result;
}

void click(QWebEnginePage* page, const QPoint& at) {
  QWebEngineView* view = QWebEngineView::forPage(page);
  // Chromium's render widget, which takes the view's input.
  QWidget* target = view ? view->focusProxy() : nullptr;
  if (!target) {
    ADD_FAILURE() << "the page has no view to click in";
    return;
  }
  const QPointF local(at);
  const QPointF global(target->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

Engine::Engine(shell::AssetHandler handler) : profile_(new QWebEngineProfile()) {
  shell::qt::installInAppHandler(profile_, std::move(handler));
}

Engine::~Engine() {
  for (QWebEngineView* view : views_) delete view;
  delete profile_;
}

QWebEnginePage* Engine::newPage() {
  // In a shown view, as in a window: the engine slows the timers of hidden pages down.
  auto* view = new QWebEngineView();
  auto* page = new QWebEnginePage(profile_, view);
  view->setPage(page);
  view->resize(800, 600);
  view->show();
  views_.push_back(view);
  return page;
}

bool Engine::load(QWebEnginePage* page, const QUrl& url, int timeoutMs) {
  std::optional<bool> finished;
  auto connection = QObject::connect(page, &QWebEnginePage::loadFinished,
                                     [&finished](bool ok) { finished = ok; });
  page->load(url);
  const bool done = waitUntil([&] { return finished.has_value(); }, timeoutMs);
  QObject::disconnect(connection);
  return done && *finished;
}

shell::AssetHandler RecordingHandler::handler() {
  return [this](const shell::AssetRequest& request) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    return inner_(request);
  };
}

std::vector<shell::AssetRequest> RecordingHandler::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace enginetest

int main(int argc, char** argv) {
  // Chromium will not start as root with its sandbox; the product itself never turns it off.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Without the sandbox (as root) the renderers are started directly, not forked from Chromium's
  // zygote. On a starved machine (two cores, a build beside the suites) a renderer that a later
  // test's new profile asked for now and then never came up, and that page never committed its
  // first load although its answer had come whole; under five times the cores' load that was
  // 14 of 84 runs of the start-redirect suite with the zygote, 2 of 96 without it.
  const bool sandboxOff = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr;
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", sandboxOff ? "--disable-gpu --no-zygote" : "--disable-gpu",
           0);
  char home[] = "/tmp/morvex-shell-test-XXXXXX";
  if (!::mkdtemp(home)) return 2;
  ::setenv("HOME", home, 1);
  ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
  // A session bus address where nothing answers: no bus of the person's, and none that libdbus
  // would autolaunch (which forks from Qt's D-Bus thread).
  ::setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + std::string(home) + "/no-session-bus").c_str(), 1);

  testing::InitGoogleTest(&argc, argv);
  shell::qt::registerInAppScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
