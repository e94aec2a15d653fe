// Where a window's start address finally leads: a web service often answers its bare address
// with a redirect (http to https, the bare domain to www), and the page shown then is the
// service's own as much as the start address is.
#pragma once

#include <QUrl>
#include <memory>

#include "shell/qt/page/site.h"

class QWebEnginePage;

namespace shell::qt {

// Adds to `site` the address at which each load of `start` in `page` ends up after the
// server's redirects. A page that sends the window elsewhere itself (a script setting location
// while the page loads) is no redirect of the start address and adds nothing.
void learnStartRedirects(QWebEnginePage* page, const QUrl& start,
                         std::shared_ptr<ServiceSite> site);

}  // namespace shell::qt
