#include "shell/qt/window/console.h"

#include <QAction>
#include <QByteArray>
#include <QEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace shell::qt {

namespace {

Q_LOGGING_CATEGORY(menusLog, "morvex.shell.menus", QtWarningMsg)

// Chromium's own log, below this level, stays out of the console: 3 is its fatal level.
constexpr char kChromiumQuietLevel[] = "--log-level=3";

// What the message handler knows while the QApplication is being created. Only the main
// thread creates it, and no other thread of the shell runs yet.
struct Start {
  QtMessageHandler previous = nullptr;
  const std::function<void(const std::string&)>* failed = nullptr;
  QStringList platformWarnings;
};
Start start;

void passOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (start.previous) {
    start.previous(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Lets Qt's messages through as usual; a fatal one, which Qt follows with an abort, ends the
// process here as a failed run instead.
void watchStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  passOn(type, context, message);
  // The platform plugins say why they could not start ("could not connect to display") in
  // notes of their own before Qt gives up.
  const bool platformWarning = type != QtDebugMsg && type != QtFatalMsg && context.category &&
                               QByteArray(context.category).startsWith("qt.qpa");
  if (platformWarning) start.platformWarnings << message.simplified();
  if (type != QtFatalMsg) return;
  // Qt's own last words are general ("no Qt platform plugin could be initialized"); the
  // plugins' notes before them name the cause, when there are any.
  QStringList cause = start.platformWarnings;
  if (cause.isEmpty()) cause << message.section(QLatin1Char('\n'), 0, 0).simplified();
  std::fflush(stderr);
  if (start.failed && *start.failed)
    (*start.failed)("cannot start the window system: " +
                    cause.join(QStringLiteral("; ")).toStdString());
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing of the half-made application may run its clean-up now.
  std::_Exit(1);
}

class MenuTrace : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* menu = qobject_cast<QMenu*>(watched)) trace(menu);
    return QObject::eventFilter(watched, event);
  }

 private:
  static void trace(QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) {
      if (!action->isVisible()) continue;
      const QRect row = menu->actionGeometry(action);
      const QPoint at = menu->mapToGlobal(row.topLeft());
      const QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
      entries << QStringLiteral("%1 @%2,%3,%4,%5")
                     .arg(text)
                     .arg(at.x())
                     .arg(at.y())
                     .arg(row.width())
                     .arg(row.height());
    }
    qCDebug(menusLog).noquote() << entries.join(QStringLiteral(" | "));
  }
};

}  // namespace

void quietEngineLogging() {
  // Rules set here rank below those of QT_LOGGING_CONF and QT_LOGGING_RULES, so a person who
  // asks for any of these messages gets them. Warnings and errors of the shell and of Qt stay.
  QLoggingCategory::setFilterRules(QStringLiteral(
      // Qt WebEngine's report of its GL set-up and Chromium's switches at every start.
      "qt.webenginecontext.info=false\n"
      // Uncategorised notes such as "Sandboxing disabled by user."; the shell writes none.
      "default.info=false\n"
      // What pages write to their console belongs to their developer tools.
      "js=false\n"));
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--log-level") && !flags.contains("--enable-logging")) {
    if (!flags.isEmpty()) flags += ' ';
    flags += kChromiumQuietLevel;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
}

std::unique_ptr<QApplication> startApplication(
    int& argc, char** argv, const std::function<void(const std::string&)>& failed) {
  start.failed = &failed;
  start.platformWarnings.clear();
  start.previous = qInstallMessageHandler(watchStart);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(start.previous);
  start = Start{};
  return app;
}

void traceMenusOnRequest() {
  if (!menusLog().isDebugEnabled() || !qApp) return;
  qApp->installEventFilter(new MenuTrace(qApp));
}

}  // namespace shell::qt
