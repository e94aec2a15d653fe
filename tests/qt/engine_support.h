// Helpers for tests that drive a real Qt WebEngine in this process (offscreen): one
// QApplication for the whole test program, an off-the-record profile answering the in-app
// origin per test, pages, script evaluation and waiting with the event loop running.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

namespace enginetest {

// Runs the event loop until `condition` holds or `timeoutMs` has passed; true if it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// Lets the event loop run for `ms`.
void pump(int ms);

// Evaluates `script` in the page's main world and returns its value. What it does has no
// gesture of the person's behind it, as a page's own timer has none.
QVariant evaluate(QWebEnginePage* page, const QString& script);

// A person's click (a press and a release of the left button) at `at`, in the page's view
// coordinates: the engine takes it as input, with the gesture it carries.
void click(QWebEnginePage* page, const QPoint& at);

// An off-the-record profile answering the in-app origin with `handler`, and its pages. Pages
// go before the profile.
class Engine {
 public:
  explicit Engine(shell::AssetHandler handler);
  ~Engine();
  QWebEnginePage* newPage();
  // Loads `url` in `page` and waits for the load to finish; the load's success.
  bool load(QWebEnginePage* page, const QUrl& url, int timeoutMs = 15000);

 private:
  QWebEngineProfile* profile_;
  std::vector<QWebEngineView*> views_;
};

// Records what an asset handler is asked, thread-safely, and answers like `inner`.
class RecordingHandler {
 public:
  explicit RecordingHandler(shell::AssetHandler inner) : inner_(std::move(inner)) {}
  shell::AssetHandler handler();
  std::vector<shell::AssetRequest> requests();

 private:
  shell::AssetHandler inner_;
  std::mutex mutex_;
  std::vector<shell::AssetRequest> requests_;
};

using Clock = std::chrono::steady_clock;

}  // namespace enginetest
