#include "shell/qt/page/site.h"

#include <libpsl.h>

namespace shell::qt {

namespace {

// The public suffix list: the newer of the copy built into libpsl and the system's own (on
// Debian the package publicsuffix, updated on its own), as curl takes it. Loaded once, kept for
// the whole run; reading it is safe from any thread.
const psl_ctx_t* suffixList() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

// Whether the web reads `host` as an IP address: IPv6 (QUrl gives it without its brackets), or
// a last label that is a number, decimal or 0x-hexadecimal, as the URL standard's IPv4 parser
// does ("127.0.0.1", also "127.1"). No top-level domain looks like that.
bool isAddress(const QString& host) {
  if (host.contains(QLatin1Char(':'))) return true;
  QStringView last = host;
  if (last.endsWith(QLatin1Char('.'))) last.chop(1);
  last = last.mid(last.lastIndexOf(QLatin1Char('.')) + 1);
  if (last.isEmpty()) return false;
  const bool hex = last.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
  for (QChar c : hex ? last.mid(2) : last) {
    const char16_t u = c.toLower().unicode();
    if (!(u >= '0' && u <= '9') && !(hex && u >= 'a' && u <= 'f')) return false;
  }
  return true;
}

int defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return 443;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) return 80;
  return -1;
}

}  // namespace

Site::Site(const QUrl& url) {
  if (!url.isValid()) return;
  const QString scheme = url.scheme().toLower();
  const QString host = url.host().toLower();
  if (scheme.isEmpty() || host.isEmpty()) return;
  scheme_ = scheme;
  if (!isAddress(host)) {
    // The list holds internationalised names in their ASCII form too.
    const QByteArray ascii = QUrl::toAce(host).toLower();
    const psl_ctx_t* list = suffixList();
    const char* domain = list && !ascii.isEmpty() ? psl_registrable_domain(list, ascii) : nullptr;
    if (domain) {
      domain_ = QString::fromLatin1(domain);
      return;
    }
  }
  ownHost_ = true;
  domain_ = host;
  port_ = url.port(defaultPort(scheme));
}

bool Site::contains(const QUrl& url) const { return !isNull() && Site(url) == *this; }

QString Site::toString() const {
  if (isNull()) return {};
  QUrl url;
  url.setScheme(scheme_);
  url.setHost(domain_);
  if (ownHost_ && port_ != defaultPort(scheme_)) url.setPort(port_);
  return url.toString();
}

void ServiceSite::add(const QUrl& address) {
  const Site site(address);
  if (!site.isNull() && !sites_.contains(site)) sites_.push_back(site);
}

bool ServiceSite::contains(const QUrl& url) const {
  const Site site(url);
  return !site.isNull() && (sites_.contains(site) || site == reached_);
}

}  // namespace shell::qt
