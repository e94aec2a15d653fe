#include "shell/qt/desktop/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace shell::qt {

namespace {

bool install(QObject* owner, const QString& catalog, const QString& folder) {
  auto* translator = new QTranslator(owner);
  if (!translator->load(QLocale(), catalog, QStringLiteral("_"), folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace

void installQtTranslations(QObject* owner) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // A Qt installation has one catalog per module; windeployqt instead gathers the modules an
  // application uses into one catalog per language, "qt_<language>.qm".
  const bool base = install(owner, QStringLiteral("qtbase"), folder);
  const bool engine = install(owner, QStringLiteral("qtwebengine"), folder);
  if (!base && !engine) install(owner, QStringLiteral("qt"), folder);
}

}  // namespace shell::qt
