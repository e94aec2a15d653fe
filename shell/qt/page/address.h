// One address however written, as the engine reports it back: "HTTP://Host:80" is
// "http://host/", and a page's fragment (#part) is no other address.
#pragma once

#include <QUrl>

namespace shell::qt {

inline QUrl normalisedAddress(const QUrl& url) {
  QUrl u = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
  if (u.path().isEmpty() && !u.host().isEmpty()) u.setPath(QStringLiteral("/"));
  const QString scheme = u.scheme();
  if ((scheme == QLatin1String("http") && u.port() == 80) ||
      (scheme == QLatin1String("https") && u.port() == 443))
    u.setPort(-1);
  return u;
}

}  // namespace shell::qt
