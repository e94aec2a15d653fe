// Writes the tray's own mark as the application icon's PNG sizes (hicolor/<n>x<n>/apps), so
// that the launcher, the dock and the tray show one picture. Runs at build time without a
// display (the offscreen platform).
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "shell/qt/desktop/tray.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER ICON_NAME\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  // The light variant: a launcher's background is not known, and the light one's dark plate
  // with a white stroke reads on both.
  const QIcon icon = shell::qt::defaultTrayIcon(false);
  for (int size : {16, 22, 24, 32, 48, 64}) {
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
    if (!QDir().mkpath(dir)) return 1;
    const QPixmap pixmap = icon.pixmap(size, size);
    if (pixmap.width() != size || !pixmap.save(dir + "/" + name + ".png", "PNG")) {
      std::fprintf(stderr, "cannot write the %dx%d icon into %s\n", size, size, argv[1]);
      return 1;
    }
  }
  return 0;
}
