#include "shell/qt/window/bridge.h"

#include <QMetaObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <mutex>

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

Bridge::Bridge(QWebEnginePage* page, std::weak_ptr<Window> window, core::Operations operations,
               core::Tasks& tasks, QObject* parent)
    : QObject(parent),
      page_(page),
      window_(std::move(window)),
      dispatcher_(std::move(operations), tasks, core::BridgeDispatcher::Refusals::Answered),
      answers_(std::make_shared<Answers>()) {
  answers_->bridge = this;
}

Bridge::~Bridge() {
  std::lock_guard lock(answers_->mutex);
  answers_->bridge = nullptr;
}

// The caller is the page's top-level document as it stands when the call arrives.
core::BridgeDispatcher::Caller Bridge::caller() const {
  return {page_ && isInAppOrigin(page_->url()), window_.lock()};
}

void Bridge::call(int id, const QString& name) {
  const auto answer = dispatcher_.call(caller(), name.toStdString(),
                                       [answers = answers_, id] { answers->post(id, QString()); });
  if (answer) emit answered(id, QString::fromStdString(*answer));
}

void Bridge::startMove() {
  dispatcher_.move(caller(), [this] {
    QWebEngineView* view = QWebEngineView::forPage(page_);
    QWidget* top = view ? view->window() : nullptr;
    if (QWindow* handle = top ? top->windowHandle() : nullptr) handle->startSystemMove();
  });
}

void attachBridge(QWebEnginePage* page, std::weak_ptr<Window> window,
                  const std::vector<Service>& services, const std::string& qualifier,
                  core::Tasks& tasks) {
  auto* channel = new QWebChannel(page);
  auto* bridge = new Bridge(page, std::move(window), core::qualifiedOperations(services, qualifier),
                            tasks, channel);
  channel->registerObject(QString::fromLatin1(Bridge::kChannelName), bridge);
  page->setWebChannel(channel);
}

}  // namespace shell::qt
