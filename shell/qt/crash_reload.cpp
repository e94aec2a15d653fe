#include "shell/qt/crash_reload.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <deque>
#include <memory>

namespace shell::qt {

void reloadAfterCrash(QWebEnginePage* page) {
  auto reloads = std::make_shared<std::deque<QDeadlineTimer>>();
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                   [page, reloads](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     // A normal end is the page going away with its window, not a death.
                     if (status == QWebEnginePage::NormalTerminationStatus) return;
                     while (!reloads->empty() && reloads->front().hasExpired())
                       reloads->pop_front();
                     if (int(reloads->size()) >= kCrashReloadsPerMinute) return;
                     reloads->push_back(QDeadlineTimer(60 * 1000, Qt::PreciseTimer));
                     // The engine is still tearing the dead renderer down while it reports its end.
                     QTimer::singleShot(0, page,
                                        [page] { page->triggerAction(QWebEnginePage::Reload); });
                   });
}

}  // namespace shell::qt
