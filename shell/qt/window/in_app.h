// The in-app origin on Qt WebEngine (shell/core/window/in_app_origin.h): its scheme registered
// with the engine, and its requests answered by the shell and the host.
#pragma once

#include <QUrl>
#include <string>

#include "shell/shell.h"

class QWebEngineProfile;

namespace shell::qt {

// Whether `url` belongs to the in-app origin.
bool isInAppOrigin(const QUrl& url);

// Registers the in-app URL scheme. Must run before the QApplication exists.
void registerInAppScheme();

// Answers the in-app origin on `profile`: the shell's own runtime script, and every other
// request through `handler`; a frame's request for one of its pages is refused (the profile's
// request interceptor).
void installInAppHandler(QWebEngineProfile* profile, AssetHandler handler);

// The start page of a window: an address without a scheme is taken in the in-app origin.
QUrl resolveStartPage(const std::string& address);

}  // namespace shell::qt
