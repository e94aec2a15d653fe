#include "shell/qt/desktop/activation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <utility>

namespace shell::qt {

namespace {

// Runs `then` once `window` is exposed (mapped by the window system), within a few seconds: a
// window that is hidden again first is left as it is.
class WhenExposed : public QObject {
 public:
  WhenExposed(QWindow* window, std::function<void()> then)
      : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
    QTimer::singleShot(5000, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && then_) {
      auto then = std::move(then_);
      then_ = nullptr;
      deleteLater();
      then();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

void activate(QWidget* widget, const Activation& activation) {
  QWindow* window = widget->windowHandle();
  if (!window) return;
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // Qt's own request carries the time of the last event it saw, older than the person's last
    // touch of the window in front: a window manager that prevents focus stealing would only mark
    // the window as asking for attention.
    if (activateOnX11(widget->winId(), activation.startupId)) return;
  } else if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
             !activation.token.empty()) {
    // Qt 6.4 and 6.8 activate with the token in XDG_ACTIVATION_TOKEN and take it out; one that a
    // compositor without xdg-activation left there goes too, lest the programs the host starts
    // later inherit it.
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activation.token));
    window->requestActivate();
    qunsetenv("XDG_ACTIVATION_TOKEN");
    return;
  }
  window->requestActivate();
}

}  // namespace

void activateForAnotherStart(QWidget* widget, const Activation& activation) {
  QWindow* window = widget ? widget->windowHandle() : nullptr;
  if (!window) return;
  if (window->isExposed()) {
    activate(widget, activation);
    return;
  }
  // Shown just now: the window manager takes a request for a window it manages (a compositor
  // would spend a token on a surface it has not mapped yet).
  QPointer<QWidget> target(widget);
  new WhenExposed(window, [target, activation] {
    if (target) activate(target, activation);
  });
}

}  // namespace shell::qt
