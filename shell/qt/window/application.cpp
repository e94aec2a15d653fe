// The Qt implementation of the shell's application.
#include "shell/core/window/application.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineProfile>
#include <memory>

#include "platform/platform.h"
#include "shell/core/desktop/notifications.h"
#include "shell/qt/desktop/accessibility.h"
#include "shell/qt/desktop/colour_scheme.h"
#include "shell/qt/desktop/language.h"
#include "shell/qt/desktop/notifications.h"
#include "shell/qt/desktop/tray.h"
#include "shell/qt/desktop/window_system.h"
#include "shell/qt/page/downloads.h"
#include "shell/qt/page/notifications.h"
#include "shell/qt/window/bridge.h"
#include "shell/qt/window/console.h"
#include "shell/qt/window/in_app.h"
#include "shell/qt/window/ui_thread.h"
#include "shell/qt/window/web_window.h"
#include "shell/shell.h"

namespace shell {

namespace {

QString toQString(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(s.data()),
                           static_cast<qsizetype>(s.size()));
}

// The web profile keeps cookies and storage between runs in its folder (profileFolder); where
// that cannot be had, in Qt's application-data folder.
QWebEngineProfile* createProfile(QObject* parent) {
  QString folderName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (auto self = platform::ownProgramPath()) folderName = toQString(self->filename());
  QString storage;
  if (auto folder = profileFolder())
    storage = toQString(*folder);
  else
    storage = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                  .filePath(folderName);
  auto* profile = new QWebEngineProfile(folderName, parent);
  profile->setPersistentStoragePath(storage);
  profile->setCachePath(QDir(storage).filePath(QStringLiteral("cache")));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  return profile;
}

class QtApplication : public core::ApplicationWith<qt::WebWindow> {
 public:
  QtApplication(const AppSettings& settings, int& argc, char** argv)
      : settings_(settings), app_(qt::startApplication(argc, argv, settings.startFailed)) {
    QCoreApplication::setApplicationName(QString::fromStdString(settings.name));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(settings.description));
    // The Wayland app id and what the desktop matches with the desktop entry, whatever the
    // program file is called.
    QGuiApplication::setDesktopFileName(QString::fromStdString(settings.name));
    QGuiApplication::setQuitOnLastWindowClosed(settings.quitOnLastWindowClosed);
    qt::installQtTranslations(app_.get());
    qt::traceMenusOnRequest();
    // Asked now; the answer is wanted when the engine starts.
    scheme_ = new qt::ColourScheme(app_.get());
    // However the loop ends, the tasks still running end first, before anything they may use
    // goes: the host's objects live only until the run returns.
    QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, [this] { runEnded(); });
  }

  ~QtApplication() override {
    leave();
    // Pages go before their profile, so that the profile writes its cookies out.
    if (desktopNotifications_) desktopNotifications_->setTray(nullptr);
    tray_.reset();
    for (auto& window : windows_)
      if (window->widget()) delete window->widget();
    if (profile_) {
      delete profile_;
      settleProfileStorage();
    }
    notifications_.reset();
    desktopNotifications_.reset();
    app_.reset();
  }

  platform::Status run() override {
    for (auto& window : windows_) {
      const QUrl url = qt::resolveStartPage(window->settings().url);
      if (!url.isValid())
        return platform::Error{"cannot open window on \"" + window->settings().url +
                               "\": " + url.errorString().toStdString()};
    }
    setRunning(true);
    // The desktop's accessibility setting is known before the engine starts with the profile.
    auto* accessibility = new qt::Accessibility(app_.get());
    // So is the desktop's colour scheme, which pages take from the engine's start.
    scheme_->settle();
    qt::preferSchemeInEngine(scheme_->prefersDark());
    profile_ = createProfile(nullptr);
    accessibility->apply();
    qt::installInAppHandler(profile_, settings_.assetHandler);
    // The desktop's notification server while there is one, else the tray icon.
    desktopNotifications_ = std::make_unique<qt::DesktopNotifications>(qt::NotificationLook{
        QString::fromStdString(settings_.description), QString::fromStdString(settings_.name),
        QString::fromStdString(settings_.name), qt::defaultTrayIcon(false),
        QString::fromStdString(settings_.notificationClickLabel)});
    notifications_ = std::make_unique<core::NotificationPresenter>(*desktopNotifications_);
    // A click on a notification brings the main window back, as the tray does.
    qt::presentNotifications(profile_, *notifications_, [this] {
      if (windows_.empty()) return;
      windows_.front()->setHiddenMark(false);
      windows_.front()->show();
    });
    qt::saveDownloads(profile_, *notifications_);
    for (auto& window : windows_) {
      window->create(profile_);
      qt::attachBridge(window->view()->page(), window, settings_.services, settings_.qualifier,
                       tasks_);
    }
    if (traySettings_) {
      tray_ = std::make_unique<qt::Tray>(*traySettings_, tasks_, *scheme_);
      tray_->create();
      desktopNotifications_->setTray(tray_.get());
    }
    QApplication::exec();
    setRunning(false);
    return {};
  }

 private:
  void runOnUiThread(const std::function<void()>& work) override { qt::runOnUiThread(work); }

  void serveUiThread() override { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

  // The engine closes a profile's storage, and writes its last cookies out, on threads of its
  // own once the profile has gone; ended at once after it, the engine may stop those threads
  // first, and a login made just before the quit is lost (one quit in about sixty on a busy
  // machine). Its loop runs a moment longer, so that they get there.
  static void settleProfileStorage() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kStorageSettleMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  static constexpr int kStorageSettleMs = 200;

  void closeAndEndRun() override {
    if (desktopNotifications_) desktopNotifications_->setTray(nullptr);
    if (tray_) tray_->remove();
    for (auto& window : windows_)
      if (window->widget()) window->widget()->close();
    // Queued, so that the caller is released first: a task (the page's close button, the
    // tray's quit) waits for this work, and from Qt 6.7 on quit() emits aboutToQuit at once,
    // whose drain waits for every task, that one too.
    QMetaObject::invokeMethod(app_.get(), &QCoreApplication::quit, Qt::QueuedConnection);
  }

  AppSettings settings_;
  std::unique_ptr<QApplication> app_;
  qt::ColourScheme* scheme_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  std::unique_ptr<qt::DesktopNotifications> desktopNotifications_;
  std::unique_ptr<core::NotificationPresenter> notifications_;
  std::unique_ptr<qt::Tray> tray_;
};

}  // namespace

platform::Result<std::filesystem::path> profileFolder() {
  auto self = platform::ownProgramPath();
  if (!self) return platform::Error{self.error()};
  auto appData = platform::appDataFolder();
  if (!appData) return platform::Error{appData.error()};
  return *appData / self->filename();
}

platform::Result<std::unique_ptr<Application>> createApplication(const AppSettings& settings,
                                                                 int& argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qt::quietEngineLogging();
  qt::prepareAccessibility();
  qt::registerInAppScheme();
  // X11 rather than Wayland where the compositor leaves title bars to the program; the choice
  // is read by the QApplication and stands only until it exists.
  const qt::WindowSystemChoice windowSystem = qt::chooseWindowSystem(argc, argv);
  std::unique_ptr<Application> app = std::make_unique<QtApplication>(settings, argc, argv);
  return app;
}

}  // namespace shell
