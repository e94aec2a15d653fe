#include "shell/webview2/page/notifications.h"

#include "shell/core/page/permissions.h"
#include "shell/webview2/com.h"
#include "shell/webview2/events.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

// A text property of the runtime's, as `get` hands it out; empty when the call fails.
template <typename Get>
std::string textOf(Get get, const char* call) {
  ComText text;
  if (!succeeded(get(text.put()), call)) return {};
  return text.utf8();
}

}  // namespace

void presentNotifications(ICoreWebView2* view, Subscriptions& subscriptions,
                          std::shared_ptr<const core::ServiceSite> site,
                          core::NotificationPresenter& notifications,
                          std::function<void()> showWindow) {
  ComPtr<ICoreWebView2_24> notifying;
  if (FAILED(view->QueryInterface(IID_PPV_ARGS(&notifying)))) return;
  // The handler runs only while the subscriptions stand: it may use them.
  subscriptions.add(
      notifying.Get(), WEBVIEW2_EVENT(ICoreWebView2_24, NotificationReceived),
      [site, &notifications, &subscriptions, showWindow](
          ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) -> HRESULT {
        const std::string origin =
            textOf([&](LPWSTR* text) { return args->get_SenderOrigin(text); }, "get_SenderOrigin");
        if (!core::permissionGranted(core::PagePermission::Notifications, addressParts(origin),
                                     *site)) {
          succeeded(args->put_Handled(TRUE), "put_Handled");
          return S_OK;
        }
        ComPtr<ICoreWebView2Notification> notification;
        if (!succeeded(args->get_Notification(&notification), "get_Notification") || !notification)
          return S_OK;
        core::Notification shown;
        shown.title =
            textOf([&](LPWSTR* text) { return notification->get_Title(text); }, "get_Title");
        shown.body = textOf([&](LPWSTR* text) { return notification->get_Body(text); }, "get_Body");
        shown.origin = origin;
        shown.tag = textOf([&](LPWSTR* text) { return notification->get_Tag(text); }, "get_Tag");
        shown.onClick = [notification, showWindow] {
          succeeded(notification->ReportClicked(), "ReportClicked");
          if (showWindow) showWindow();
        };
        // The runtime hears of every end: the person's, a timeout, the page's close().
        shown.onClose = [notification](core::NotificationEnd) {
          succeeded(notification->ReportClosed(), "ReportClosed");
        };
        const core::NotificationId id = notifications.present(std::move(shown));
        if (!id) return S_OK;  // no tray: the runtime shows it
        succeeded(args->put_Handled(TRUE), "put_Handled");
        succeeded(notification->ReportShown(), "ReportShown");
        // The page's notification.close() takes it back; followed while the view stands.
        subscriptions.add(notification.Get(),
                          WEBVIEW2_EVENT(ICoreWebView2Notification, CloseRequested),
                          [&notifications, id](ICoreWebView2Notification*, IUnknown*) -> HRESULT {
                            notifications.withdraw(id);
                            return S_OK;
                          });
        return S_OK;
      });
}

}  // namespace shell::webview2
