#include "shell/qt/notifications.h"

#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <memory>

namespace shell::qt {

void presentNotifications(QWebEngineProfile* profile, MessageSink sink,
                          std::function<void()> onClick) {
  profile->setNotificationPresenter([sink = std::move(sink), onClick = std::move(onClick)](
                                        std::unique_ptr<QWebEngineNotification> notification) {
    if (!sink) return;
    // The message's click outlives this call; the notification goes with it, when the next
    // message replaces it or when there is no tray to show it.
    std::shared_ptr<QWebEngineNotification> shown = std::move(notification);
    shown->show();
    sink(shown->title(), shown->message(), [shown, onClick] {
      shown->click();
      if (onClick) onClick();
    });
  });
}

}  // namespace shell::qt
