// The call bridge on Qt WebEngine: the object that the shell publishes on each page's web
// channel, an adapter to the core's dispatcher (shell/core/window/bridge.h). Pages reach it
// through the runtime script; the caller's origin is the page's top-level document as it
// stands when a call arrives, and a page of another origin learns that it was refused.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/window/bridge.h"
#include "shell/core/window/tasks.h"
#include "shell/shell.h"

class QWebEnginePage;

namespace shell::qt {

class Bridge : public QObject {
  Q_OBJECT

 public:
  // `operations` by qualified name; each call runs as one of `tasks`, which must outlive the
  // calls.
  Bridge(QWebEnginePage* page, std::weak_ptr<Window> window, core::Operations operations,
         core::Tasks& tasks, QObject* parent);
  ~Bridge() override;

  // The channel's name of the bridge object, as the runtime script's transport knows it.
  static constexpr char kChannelName[] = "morvexBridge";

 public slots:
  // Runs the operation `name` on a task of its own; `answered(id, error)` follows once it has
  // returned, with an empty error on success.
  void call(int id, const QString& name);
  // Moves the calling window with the pointer, through the window system.
  void startMove();

 signals:
  void answered(int id, const QString& error);

 private:
  core::BridgeDispatcher::Caller caller() const;

  QPointer<QWebEnginePage> page_;
  std::weak_ptr<Window> window_;
  core::BridgeDispatcher dispatcher_;
  // Shared with the call tasks, which answer through it while the bridge exists.
  struct Answers;
  std::shared_ptr<Answers> answers_;
};

// Publishes `services` to the pages shown in `page`, whose calls carry `window` as their
// calling window and run as `tasks`. Only a page whose top-level document is of the in-app
// origin may call.
void attachBridge(QWebEnginePage* page, std::weak_ptr<Window> window,
                  const std::vector<Service>& services, const std::string& qualifier,
                  core::Tasks& tasks);

}  // namespace shell::qt
