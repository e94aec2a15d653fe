// Short messages for the person, shown at the tray icon: a download that ended, a notification
// of the web service's site. Without a tray they are dropped.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace shell::qt {

// Shows `title` and `body`; a click on the message runs `onClick` on the UI thread. UI thread.
using MessageSink =
    std::function<void(const QString& title, const QString& body, std::function<void()> onClick)>;

// Whether `url` is of the same site as `site`: the same scheme, host and port (a missing port
// counts as the scheme's default).
inline bool sameSite(const QUrl& url, const QUrl& site) {
  if (!url.isValid() || !site.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != site.scheme().toLower()) return false;
  if (url.host().toLower() != site.host().toLower()) return false;
  const int defaultPort = scheme == QLatin1String("https")  ? 443
                          : scheme == QLatin1String("http") ? 80
                                                            : -1;
  return url.port(defaultPort) == site.port(defaultPort);
}

}  // namespace shell::qt
