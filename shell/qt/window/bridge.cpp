#include "shell/qt/window/bridge.h"

#include <QMetaObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <mutex>

#include "shell/core/window/tasks.h"
#include "shell/qt/window/in_app.h"

namespace shell::qt {

// The way back from a call task to its bridge: the task posts its answer while the bridge
// exists; the bridge's destruction cuts the way.
struct Bridge::Answers {
  std::mutex mutex;
  Bridge* bridge = nullptr;

  void post(int id, const QString& error) {
    std::lock_guard lock(mutex);
    if (!bridge) return;
    QMetaObject::invokeMethod(
        bridge, [target = bridge, id, error] { emit target->answered(id, error); },
        Qt::QueuedConnection);
  }
};

Bridge::Bridge(QWebEnginePage* page, std::weak_ptr<Window> window,
               std::map<std::string, Operation> operations, core::Tasks& tasks, QObject* parent)
    : QObject(parent),
      page_(page),
      window_(std::move(window)),
      operations_(std::move(operations)),
      tasks_(tasks),
      answers_(std::make_shared<Answers>()) {
  answers_->bridge = this;
}

Bridge::~Bridge() {
  std::lock_guard lock(answers_->mutex);
  answers_->bridge = nullptr;
}

// The caller is the page's top-level document as it stands when the call arrives.
bool Bridge::callerIsInApp() const { return page_ && isInAppOrigin(page_->url()); }

void Bridge::call(int id, const QString& name) {
  if (!callerIsInApp()) {
    emit answered(id, QStringLiteral("refused: not an in-app page"));
    return;
  }
  const auto found = operations_.find(name.toStdString());
  if (found == operations_.end()) {
    emit answered(id, QStringLiteral("unknown operation: ") + name);
    return;
  }
  CallContext context{window_.lock()};
  const bool started = tasks_.start(
      [operation = found->second, context = std::move(context), answers = answers_, id] {
        operation(context);
        answers->post(id, QString());
      });
  if (!started)
    emit answered(id, QStringLiteral("cannot start the call: shutting down, or no thread left"));
}

void Bridge::startMove() {
  if (!callerIsInApp()) return;
  QWebEngineView* view = QWebEngineView::forPage(page_);
  QWidget* top = view ? view->window() : nullptr;
  if (QWindow* handle = top ? top->windowHandle() : nullptr) handle->startSystemMove();
}

void attachBridge(QWebEnginePage* page, std::weak_ptr<Window> window,
                  const std::vector<Service>& services, const std::string& qualifier,
                  core::Tasks& tasks) {
  std::map<std::string, Bridge::Operation> operations;
  for (const Service& service : services)
    for (const auto& [name, operation] : service.operations)
      operations[qualifier + "." + service.typeName + "." + name] = operation;
  auto* channel = new QWebChannel(page);
  auto* bridge = new Bridge(page, std::move(window), std::move(operations), tasks, channel);
  channel->registerObject(QString::fromLatin1(Bridge::kChannelName), bridge);
  page->setWebChannel(channel);
}

}  // namespace shell::qt
