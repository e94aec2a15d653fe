#include "shell/qt/window/web_window.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWheelEvent>
#include <QWindow>

#include "platform/platform.h"
#include "shell/qt/desktop/activation.h"
#include "shell/qt/page/new_windows.h"
#include "shell/qt/page/permissions.h"
#include "shell/qt/page/recovery.h"
#include "shell/qt/page/site.h"
#include "shell/qt/window/in_app.h"

namespace shell::qt {

namespace {

QColor toQColor(const Colour& c) { return QColor(c.r, c.g, c.b, c.a); }

// Keeps the user from zooming the page and from the browser's own key bindings; the page's
// own keys still reach it.
class BrowserKeysFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      auto* wheel = static_cast<QWheelEvent*>(event);
      if (wheel->modifiers() & Qt::ControlModifier) return true;
    }
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool control = key->modifiers() & Qt::ControlModifier;
      switch (key->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Minus:
        case Qt::Key_Equal:
        case Qt::Key_0:
          if (control) return true;
          break;
        case Qt::Key_F5:
        case Qt::Key_F12:
          return true;
        case Qt::Key_R:
        case Qt::Key_F:
        case Qt::Key_P:
          if (control) return true;
          break;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

WebWindow::WebWindow(WindowSettings settings) : settings_(std::move(settings)) {}

void WebWindow::create(QWebEngineProfile* profile) {
  auto* window = new QMainWindow();
  window_ = window;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QString::fromStdString(settings_.title));
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, toQColor(settings_.background));
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  auto* view = new QWebEngineView(window);
  view_ = view;
  view->setPalette(palette);
  view->setAutoFillBackground(true);
  window->setCentralWidget(view);

  // The start page's site, and that of where its load ends up, is the web service's: its pages
  // may notify and open windows in place.
  const QUrl start = resolveStartPage(settings_.url);
  auto site = std::make_shared<ServiceSite>(start);
  auto* page = new QWebEnginePage(profile, view);
  page->setBackgroundColor(toQColor(settings_.background));
  // Follows the page's loads from the first: where the start page leads, crashes, retries.
  auto* recovery = new PageRecovery(page, start, site);
  answerPermissionRequests(page, site);
  allowClipboardWriting(page);
  view->setPage(page);
  page->setZoomFactor(1.0);
  QObject::connect(page, &QWebEnginePage::loadFinished, view, [page, this](bool) {
    if (page->zoomFactor() != 1.0) page->setZoomFactor(1.0);
    if (!loadedOnce_) {
      loadedOnce_ = true;
      firstLoadFinished();
    }
  });
  // A page's window.close() (windowCloseRequested) stays unanswered on purpose: the host's
  // window closes only by the person or the tray's quit, never by a page.
  routeNewWindows(page, site);

  auto* keys = new BrowserKeysFilter(view);
  view->installEventFilter(keys);
  // The view's focus proxy, Chromium's render widget, appears after the first load starts.
  QObject::connect(page, &QWebEnginePage::loadStarted, view, [view, keys] {
    if (QWidget* proxy = view->focusProxy()) proxy->installEventFilter(keys);
  });

  view->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(view, &QWidget::customContextMenuRequested, view, [this](const QPoint& at) {
    if (!view_) return;
    QMenu* menu = view_->createStandardContextMenu();
    if (settings_.devTools) {
      // The engine's own entry, in the system's language like the rest of the menu; the engine
      // lists it only once developer tools are wired up, which here waits for its first use.
      QWebEnginePage* page = view_->page();
      QAction* engineInspect = page->action(QWebEnginePage::InspectElement);
      // Listed by the engine itself while the tools are open; one entry, which raises them.
      menu->removeAction(engineInspect);
      const QList<QAction*> entries = menu->actions();
      // Beside "View page source" when the menu ends with it, as the engine places it.
      if (entries.isEmpty() || entries.last() != page->action(QWebEnginePage::ViewSource))
        menu->addSeparator();
      QAction* inspect = menu->addAction(engineInspect->text());
      QObject::connect(inspect, &QAction::triggered, view_, [this] { openDevTools(); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view_->mapToGlobal(at));
  });

  // A first guess, frame unknown: placeOuterFrame() sets the size and place once it is known.
  const QRect outer = outerPlace(QGuiApplication::primaryScreen(), QPoint());
  window->resize(outer.size());
  if (settings_.centre || outer.size() != QSize(settings_.width, settings_.height))
    window->move(outer.topLeft());
  recovery->loadFirst();
  // Another start asked for the window while it was not made yet.
  if (auto asked = presence_.made()) bringForward(*asked);
}

void WebWindow::firstLoadFinished() {
  if (!window_ || presence_.hiddenMark()) return;
  show();
}

// The requested size is the outer one, frame and title bar included; the frame is known only
// once the window manager has framed the window, so the inner size is set from it then.
void WebWindow::placeOuterFrame() {
  if (placed_ || !window_) return;
  auto attempt = std::make_shared<int>(0);
  auto* timer = new QTimer(window_);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, window_, [this, timer, attempt] {
    QWindow* window = window_ ? window_->windowHandle() : nullptr;
    const QMargins frame = window ? window->frameMargins() : QMargins();
    if (frame.isNull() && ++*attempt < 50) return;
    timer->stop();
    timer->deleteLater();
    placed_ = true;
    if (!window_) return;
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    const QRect outer = outerPlace(screen, window_->frameGeometry().topLeft());
    window_->setGeometry(outer.marginsRemoved(frame));
    // The buffers drawn at the first guess's size are freed once the window has been drawn at
    // its own; the heap would keep their pages (several MiB) for the program's whole run.
    QTimer::singleShot(1000, window_, [] { platform::releaseFreeMemory(); });
  });
  timer->start();
}

// The settings' size is for screens it fits. On a smaller work area (a small laptop, a virtual
// machine's window, a laptop's screen scaled up) the window is made as large as the work area,
// and centred in it, so that its title bar and its buttons stay within reach. A Wayland
// compositor places the window itself and takes only the size.
QRect WebWindow::outerPlace(QScreen* screen, QPoint at) const {
  const QSize wanted(settings_.width, settings_.height);
  if (!screen) return QRect(at, wanted);
  const QRect area = screen->availableGeometry();
  QRect outer(at, wanted.boundedTo(area.size()));
  if (settings_.centre || outer.size() != wanted) outer.moveCenter(area.center());
  return outer;
}

void WebWindow::openDevTools() {
  if (!view_ || !window_) return;
  if (!devTools_) {
    auto* tools = new QWebEngineView();
    devTools_ = tools;
    tools->setAttribute(Qt::WA_DeleteOnClose);
    // Developer tools never keep the application alive once the main window is gone.
    tools->setAttribute(Qt::WA_QuitOnClose, false);
    tools->setWindowTitle(window_->windowTitle() + QStringLiteral(" - DevTools"));
    tools->resize(900, 600);
    QObject::connect(view_, &QObject::destroyed, tools, &QWidget::close);
    view_->page()->setDevToolsPage(tools->page());
  }
  devTools_->show();
  devTools_->raise();
  view_->page()->triggerAction(QWebEnginePage::InspectElement);
}

bool WebWindow::exists() const { return !window_.isNull(); }

bool WebWindow::isMinimised() const { return window_ && window_->isMinimized(); }

bool WebWindow::isMaximised() const { return window_ && window_->isMaximized(); }

void WebWindow::minimise() {
  if (window_) window_->showMinimized();
}

void WebWindow::maximise() {
  if (window_) window_->showMaximized();
}

void WebWindow::restore() {
  if (window_) window_->showNormal();
}

void WebWindow::focusView() {
  if (view_) view_->setFocus();
}

void WebWindow::show() {
  if (!window_) return;
  if (!window_->isVisible()) {
    window_->setVisible(true);
    if (!placed_) placeOuterFrame();
  }
  if (!window_->isMinimized()) {
    window_->raise();
    window_->activateWindow();
  }
}

void WebWindow::hide() {
  if (window_) window_->hide();
}

void WebWindow::bringForward(const Activation& activation) {
  if (!window_) return;
  if (!window_->isVisible()) {
    window_->setVisible(true);
    if (!placed_) placeOuterFrame();
  }
  // Out of minimised, into the state it had before (maximised stays maximised).
  if (window_->isMinimized())
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->raise();
  activateForAnotherStart(window_, activation);
}

}  // namespace shell::qt
