#include "shell/qt/page/main_frame_requests.h"

#include <QWebEnginePage>

#include "shell/core/page/recovery.h"

namespace shell::qt {

MainFrameRequests* MainFrameRequests::of(QWebEnginePage* page) {
  if (auto* existing = page->findChild<MainFrameRequests*>(QString(), Qt::FindDirectChildrenOnly))
    return existing;
  auto* requests = new MainFrameRequests(page);
  page->setUrlRequestInterceptor(requests);
  return requests;
}

void MainFrameRequests::interceptRequest(QWebEngineUrlRequestInfo& info) {
  // Every request of the page passes here, on the UI thread: only the top document's count.
  if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
  emit requested(info.requestUrl(), info.requestMethod(), info.navigationType());
}

bool MainFrameRequests::hasBody(const QByteArray& method) {
  return core::hasRequestBody(std::string_view(method.constData(), size_t(method.size())));
}

}  // namespace shell::qt
