#include "shell/qt/page/notifications.h"

#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <memory>

namespace shell::qt {

void presentNotifications(QWebEngineProfile* profile, MessageSink sink,
                          std::function<void()> onClick) {
  profile->setNotificationPresenter([sink = std::move(sink), onClick = std::move(onClick)](
                                        std::unique_ptr<QWebEngineNotification> notification) {
    if (!sink) return;
    // The notification lives as long as its message can still be clicked or closed.
    std::shared_ptr<QWebEngineNotification> shown = std::move(notification);
    Message message;
    message.title = shown->title();
    message.body = shown->message();
    // A tag names a chain of notifications within the page's origin.
    if (!shown->tag().isEmpty())
      message.tag = shown->origin().toString() + QLatin1Char('\n') + shown->tag();
    message.onClick = [shown, onClick] {
      shown->click();
      if (onClick) onClick();
    };
    message.onClose = [shown] { shown->close(); };
    shown->show();
    Withdraw withdraw = sink(std::move(message));
    // The page's notification.close() takes the message back.
    if (withdraw)
      QObject::connect(shown.get(), &QWebEngineNotification::closed, shown.get(),
                       [withdraw = std::move(withdraw)] { withdraw(); });
  });
}

}  // namespace shell::qt
