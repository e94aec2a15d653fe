#include "shell/qt/in_app.h"

namespace shell::qt {

void registerInAppScheme() {}

void installInAppHandler(QWebEngineProfile*, AssetHandler) {}

void attachBridge(QWebEnginePage*, std::weak_ptr<Window>, const std::vector<Service>&,
                  const std::string&) {}

QUrl resolveStartPage(const std::string& address) {
  return QUrl(QString::fromStdString(address));
}

}  // namespace shell::qt
