#include "shell/qt/page/site.h"

namespace shell::qt {

core::AddressParts addressParts(const QUrl& url) {
  core::AddressParts parts;
  if (!url.isValid()) return parts;
  parts.scheme = url.scheme().toLower().toStdString();
  QString host = url.host().toLower();
  // Internationalised names in Unicode, however the address wrote them (the public suffix
  // list writes them so); every top-level domain, not only those Qt shows in Unicode.
  if (!host.isEmpty() && !host.contains(QLatin1Char(':'))) {
    const QByteArray ace = QUrl::toAce(host);
    if (!ace.isEmpty()) host = QUrl::fromAce(ace, QUrl::IgnoreIDNWhitelist).toLower();
  }
  parts.host = host.toStdString();
  parts.port = url.port(-1);
  return parts;
}

}  // namespace shell::qt
