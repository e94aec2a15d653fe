// The baseline for the host's start-up benchmark: a bare Qt WebEngine window that loads the
// given page and shows itself when the load ends, as the host's main window does.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWebEngineView view;
  view.setWindowTitle(QStringLiteral("bare"));
  view.resize(1180, 760);
  QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view] { view.show(); });
  view.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
  return QApplication::exec();
}
