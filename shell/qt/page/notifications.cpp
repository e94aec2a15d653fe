#include "shell/qt/page/notifications.h"

#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <memory>

namespace shell::qt {

void presentNotifications(QWebEngineProfile* profile, core::NotificationPresenter& notifications,
                          std::function<void()> onClick) {
  profile->setNotificationPresenter([&notifications, onClick = std::move(onClick)](
                                        std::unique_ptr<QWebEngineNotification> notification) {
    // The notification lives as long as it can still be clicked or closed.
    std::shared_ptr<QWebEngineNotification> shown = std::move(notification);
    core::Notification message;
    message.title = shown->title().toStdString();
    message.body = shown->message().toStdString();
    message.origin = shown->origin().toString().toStdString();
    message.tag = shown->tag().toStdString();
    message.onClick = [shown, onClick] {
      shown->click();
      if (onClick) onClick();
    };
    // The page hears of the person's closing; one it took back itself, or one replaced, is
    // not closed again here.
    message.onClose = [shown](core::NotificationEnd end) {
      if (end == core::NotificationEnd::Dismissed) shown->close();
    };
    shown->show();
    const core::NotificationId id = notifications.present(std::move(message));
    // The page's notification.close() takes it back.
    if (id)
      QObject::connect(shown.get(), &QWebEngineNotification::closed, shown.get(),
                       [&notifications, id] { notifications.withdraw(id); });
  });
}

}  // namespace shell::qt
