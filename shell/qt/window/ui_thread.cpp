#include "shell/qt/window/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <future>
#include <memory>

namespace shell::qt {

void runOnUiThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) {
    work();
    return;
  }
  // The promise travels with the posted call: if the application is destroyed before the
  // call runs, the call is dropped, the promise breaks and the caller is released instead of
  // waiting for ever (a plain blocking queued call would deadlock then).
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  const bool posted = QMetaObject::invokeMethod(
      app,
      [done, &work]() mutable {
        work();
        done->set_value();
      },
      Qt::QueuedConnection);
  if (!posted) return;
  done.reset();
  try {
    finished.get();
  } catch (const std::future_error&) {
    // Dropped unrun: the application has gone.
  }
}

}  // namespace shell::qt
