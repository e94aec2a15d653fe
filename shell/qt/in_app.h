// The in-app origin and the call bridge: how pages of the shell's windows reach the host.
#pragma once

#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

class QWebEngineProfile;
class QWebEnginePage;

namespace shell::qt {

// The in-app origin is morvex://app.
inline constexpr char kInAppScheme[] = "morvex";
inline constexpr char kInAppHost[] = "app";

// Whether `url` belongs to the in-app origin.
bool isInAppOrigin(const QUrl& url);

// Registers the in-app URL scheme. Must run before the QApplication exists.
void registerInAppScheme();

// Answers the in-app origin on `profile`: the shell's own runtime script, and every other
// request through `handler`.
void installInAppHandler(QWebEngineProfile* profile, AssetHandler handler);

// Publishes `services` to the pages shown in `page`, whose calls carry `window` as their
// calling window. Only a page whose top-level document is of the in-app origin may call.
void attachBridge(QWebEnginePage* page, std::weak_ptr<Window> window,
                  const std::vector<Service>& services, const std::string& qualifier);

// The start page of a window: an address without a scheme is taken in the in-app origin.
QUrl resolveStartPage(const std::string& address);

}  // namespace shell::qt
