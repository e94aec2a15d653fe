// Downloads of the shell's pages (a link to an attachment, a download by script, "Save page"):
// saved without a dialog into the user's download folder, and announced with a short message
// (shell/core/page/downloads.h says what).
#pragma once

#include <QDir>
#include <QString>

#include "shell/core/desktop/notifications.h"

class QWebEngineProfile;

namespace shell::qt {

// A file name made from `suggested` that is safe on every system the host runs on: no folder
// parts, no characters or names that Windows refuses, no trailing dots or spaces, never empty.
QString safeFileName(const QString& suggested);

// `name` in `folder`, or the first of "name (1).ext", "name (2).ext", ... that no file or
// folder there takes yet.
QString uniqueFileName(const QDir& folder, const QString& name);

// Saves every download of `profile` into the user's download folder; `notifications` tells how
// each one ended, and must outlive the profile. UI thread.
void saveDownloads(QWebEngineProfile* profile, core::NotificationPresenter& notifications);

}  // namespace shell::qt
