#include "shell/qt/bridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/qt/in_app.h"

namespace shell::qt {

// Every call task of the application. When the run loop ends, the tasks still running are
// waited for while the UI thread keeps handing work out, so that none outlives the
// application, and no new call starts.
class PendingCalls {
 public:
  static PendingCalls& instance() {
    static PendingCalls* calls = new PendingCalls();
    return *calls;
  }

  bool begin() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++running_;
    return true;
  }

  void end() {
    std::lock_guard lock(mutex_);
    --running_;
  }

  // UI thread, once the run loop has ended.
  void drain() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (running_ == 0) return;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void watchApplication() {
    std::call_once(watched_, [this] {
      QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                       [this] { drain(); });
    });
  }

 private:
  std::mutex mutex_;
  int running_ = 0;
  bool closed_ = false;
  std::once_flag watched_;
};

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
               std::map<std::string, Operation> operations, QObject* parent)
    : QObject(parent),
      page_(page),
      window_(std::move(window)),
      operations_(std::move(operations)),
      answers_(std::make_shared<Answers>()) {
  answers_->bridge = this;
  PendingCalls::instance().watchApplication();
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
  if (!PendingCalls::instance().begin()) {
    emit answered(id, QStringLiteral("refused: shutting down"));
    return;
  }
  CallContext context{window_.lock()};
  try {
    std::thread([operation = found->second, context = std::move(context), answers = answers_, id] {
      operation(context);
      answers->post(id, QString());
      PendingCalls::instance().end();
    }).detach();
  } catch (const std::system_error&) {
    PendingCalls::instance().end();
    emit answered(id, QStringLiteral("cannot start the call"));
  }
}

void Bridge::startMove() {
  if (!callerIsInApp()) return;
  QWebEngineView* view = QWebEngineView::forPage(page_);
  QWidget* top = view ? view->window() : nullptr;
  if (QWindow* handle = top ? top->windowHandle() : nullptr) handle->startSystemMove();
}

void attachBridge(QWebEnginePage* page, std::weak_ptr<Window> window,
                  const std::vector<Service>& services, const std::string& qualifier) {
  std::map<std::string, Bridge::Operation> operations;
  for (const Service& service : services)
    for (const auto& [name, operation] : service.operations)
      operations[qualifier + "." + service.typeName + "." + name] = operation;
  auto* channel = new QWebChannel(page);
  auto* bridge = new Bridge(page, std::move(window), std::move(operations), channel);
  channel->registerObject(QString::fromLatin1(Bridge::kChannelName), bridge);
  page->setWebChannel(channel);
}

}  // namespace shell::qt
