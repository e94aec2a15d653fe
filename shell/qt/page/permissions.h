// What a page of a window may do beyond showing itself: the notifications of the web service's
// own site, and writing to the clipboard. Everything else a page asks for is refused, without a
// dialog: the host has none.
#pragma once

#include <memory>

#include "shell/qt/page/site.h"

class QWebEnginePage;

namespace shell::qt {

// Answers the capability requests of the pages shown in `page`: notifications are granted to
// pages of the web service's `site`, and every other request, of any origin, is denied.
void answerPermissionRequests(QWebEnginePage* page, std::shared_ptr<const ServiceSite> site);

// Lets the pages shown in `page` write to the clipboard (a copy button), never read it.
void allowClipboardWriting(QWebEnginePage* page);

}  // namespace shell::qt
