// The Qt implementation of the shell's application.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QWebEngineProfile>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "shell/qt/desktop/accessibility.h"
#include "shell/qt/desktop/colour_scheme.h"
#include "shell/qt/desktop/desktop_notifications.h"
#include "shell/qt/desktop/translations.h"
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
#include "shell/tasks.h"

namespace shell {

namespace {

using qt::runOnUiThread;

QString toQString(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(s.data()),
                           static_cast<qsizetype>(s.size()));
}

// The web profile keeps cookies and storage between runs in the roaming application-data
// folder, in a folder named after the program file.
QWebEngineProfile* createProfile(QObject* parent) {
  QString folderName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (auto self = platform::ownProgramPath()) folderName = toQString(self->filename());
  QString root;
  if (auto appData = platform::appDataFolder())
    root = toQString(*appData);
  else
    root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString storage = QDir(root).filePath(folderName);
  auto* profile = new QWebEngineProfile(folderName, parent);
  profile->setPersistentStoragePath(storage);
  profile->setCachePath(QDir(storage).filePath(QStringLiteral("cache")));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  return profile;
}

// The application that a quit from outside reaches. Such a request comes on a thread of its
// own at any moment, also while the application is being destroyed or after; this is never
// destroyed, so that it outlives every such thread.
struct Current {
  std::mutex mutex;
  Application* app = nullptr;
};

Current& current() {
  static auto* instance = new Current();
  return *instance;
}

class QtApplication : public Application {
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
    QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, [this] {
      shutDown_ = true;
      drainTasks();
    });
    std::lock_guard lock(current().mutex);
    if (!current().app) current().app = this;
  }

  ~QtApplication() override {
    // A quit from outside may be under way, waiting for the UI thread: it is served while
    // this application stops being reachable.
    while (!current().mutex.try_lock()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (current().app == this) current().app = nullptr;
    current().mutex.unlock();
    drainTasks();
    // Pages go before their profile, so that the profile writes its cookies out.
    tray_.reset();
    for (auto& window : windows_)
      if (window->widget()) delete window->widget();
    delete profile_;
    app_.reset();
  }

  std::shared_ptr<Window> describeWindow(const WindowSettings& settings) override {
    auto window = std::make_shared<qt::WebWindow>(settings);
    windows_.push_back(window);
    return window;
  }

  void describeTray(const TraySettings& settings) override {
    traySettings_ = settings;
    hasTray_ = true;
  }

  platform::Status run() override {
    for (auto& window : windows_) {
      const QUrl url = qt::resolveStartPage(window->settings().url);
      if (!url.isValid())
        return platform::Error{"cannot open window on \"" + window->settings().url +
                               "\": " + url.errorString().toStdString()};
    }
    running_ = true;
    // The desktop's accessibility setting is known before the engine starts with the profile.
    auto* accessibility = new qt::Accessibility(app_.get());
    // So is the desktop's colour scheme, which pages take from the engine's start.
    scheme_->settle();
    qt::preferSchemeInEngine(scheme_->prefersDark());
    profile_ = createProfile(nullptr);
    accessibility->apply();
    qt::installInAppHandler(profile_, settings_.assetHandler);
    notifications_ = new qt::DesktopNotifications(
        qt::NotificationLook{QString::fromStdString(settings_.description),
                             QString::fromStdString(settings_.name),
                             QString::fromStdString(settings_.name), qt::defaultTrayIcon(false),
                             QString::fromStdString(settings_.notificationClickLabel)},
        traySink(), app_.get());
    // A click on a notification's message brings the main window back, as the tray does.
    qt::presentNotifications(profile_, messageSink(), [this] {
      if (windows_.empty()) return;
      windows_.front()->setHiddenMark(false);
      windows_.front()->show();
    });
    qt::saveDownloads(profile_, messageSink());
    for (auto& window : windows_) {
      window->create(profile_);
      qt::attachBridge(window->view()->page(), window, settings_.services, settings_.qualifier,
                       tasks_);
    }
    if (hasTray_) {
      tray_ = std::make_unique<qt::Tray>(traySettings_, tasks_, *scheme_);
      tray_->create();
    }
    QApplication::exec();
    running_ = false;
    return {};
  }

  void quit() override {
    if (!running_) return;
    runOnUiThread([this] {
      if (shutDown_) return;
      shutDown_ = true;
      if (tray_) tray_->remove();
      for (auto& window : windows_)
        if (window->widget()) window->widget()->close();
      // Queued, so that the caller is released first: a task (the page's close button, the
      // tray's quit) waits for this work, and from Qt 6.7 on quit() emits aboutToQuit at once,
      // whose drain waits for every task, that one too.
      QMetaObject::invokeMethod(app_.get(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
  }

  void dispatch(const std::function<void()>& work) override {
    if (shutDown_) return;
    // Work handed over just before the shutdown may reach the UI thread after it.
    runOnUiThread([this, &work] {
      if (!shutDown_) work();
    });
  }

 private:
  // The tasks wait for the UI thread to do their window work, so it goes on handing work out.
  void drainTasks() {
    tasks_.drain([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
  }

  // Messages go to the desktop's notification server while there is one, else to the tray
  // icon, looked up when one is shown: the tray is created after the windows and removed
  // before them.
  qt::MessageSink messageSink() {
    return [this](qt::Message message) -> qt::Withdraw {
      if (notifications_ && qt::DesktopNotifications::available())
        return notifications_->show(std::move(message));
      return traySink()(std::move(message));
    };
  }

  qt::MessageSink traySink() {
    return [this](qt::Message message) -> qt::Withdraw {
      if (tray_) tray_->showMessage(message.title, message.body, std::move(message.onClick));
      return {};
    };
  }

  AppSettings settings_;
  std::unique_ptr<QApplication> app_;
  qt::ColourScheme* scheme_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  qt::DesktopNotifications* notifications_ = nullptr;
  std::vector<std::shared_ptr<qt::WebWindow>> windows_;
  TraySettings traySettings_;
  bool hasTray_ = false;
  std::unique_ptr<qt::Tray> tray_;
  Tasks tasks_;
  std::atomic<bool> running_{false};
  std::atomic<bool> shutDown_{false};
};

}  // namespace

void quitRunningApplication() {
  std::lock_guard lock(current().mutex);
  if (current().app) current().app->quit();
}

platform::Result<std::unique_ptr<Application>> createApplication(const AppSettings& settings,
                                                                 int& argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // On Windows the title bar follows the system's light or dark mode for apps, also when it
  // changes while the host runs; Qt 6.4 does that when asked through its platform options.
  if (QSysInfo::productType() == QLatin1String("windows") &&
      !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "windows:darkmode=1");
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
