// Qt's own texts (the web view's context menu, file choosers, standard buttons) in the
// system's language.
#pragma once

class QObject;

namespace shell::qt {

// Installs Qt's and Qt WebEngine's translations for the system's UI languages, owned by
// `owner`. A language without translations leaves Qt's English texts. After the QApplication.
void installQtTranslations(QObject* owner);

}  // namespace shell::qt
