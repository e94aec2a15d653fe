// The baseline for the host's start-up benchmark: a bare Qt WebEngine window that loads the
// given page and shows itself when the load ends, as the host's main window does.
//
//     bare_window [--persistent] URL
//
// With --persistent the page gets a profile kept on disk (cookies, storage and the HTTP cache in
// the home's data folder), as the host's does, instead of the default off-the-record one.
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  const bool persistent = args.removeAll(QStringLiteral("--persistent")) > 0;
  if (args.size() != 1) return 2;
  // The profile outlives the page, so that it writes its cookies out.
  std::unique_ptr<QWebEngineProfile> profile;
  QWebEngineView view;
  if (persistent) {
    profile = std::make_unique<QWebEngineProfile>(QStringLiteral("bare"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    view.setPage(new QWebEnginePage(profile.get(), &view));
  }
  view.setWindowTitle(QStringLiteral("bare"));
  view.resize(1180, 760);
  QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view] { view.show(); });
  view.setUrl(QUrl(args.front()));
  return QApplication::exec();
}
