#include "shell/webview2/page/notifications.h"

#include "shell/core/page/permissions.h"
#include "shell/webview2/com.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

// A text property of the runtime's (`get` fills in a string the caller frees).
template <typename Get>
std::string textOf(Get get) {
  LPWSTR text = nullptr;
  const HRESULT result = get(&text);
  std::string out = SUCCEEDED(result) && text ? toUtf8(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

}  // namespace

void presentNotifications(ICoreWebView2* view, std::shared_ptr<const core::ServiceSite> site,
                          core::NotificationPresenter& notifications,
                          std::function<void()> showWindow) {
  ComPtr<ICoreWebView2_24> notifying;
  if (FAILED(view->QueryInterface(IID_PPV_ARGS(&notifying)))) return;
  EventRegistrationToken token{};
  notifying->add_NotificationReceived(
      callback<ICoreWebView2NotificationReceivedEventHandler>(
          [site, &notifications, showWindow](
              ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) -> HRESULT {
            const std::string origin =
                textOf([&](LPWSTR* text) { return args->get_SenderOrigin(text); });
            if (!core::permissionGranted(core::PagePermission::Notifications, addressParts(origin),
                                         *site)) {
              args->put_Handled(TRUE);
              return S_OK;
            }
            ComPtr<ICoreWebView2Notification> notification;
            if (FAILED(args->get_Notification(&notification)) || !notification) return S_OK;
            core::Notification shown;
            shown.title = textOf([&](LPWSTR* text) { return notification->get_Title(text); });
            shown.body = textOf([&](LPWSTR* text) { return notification->get_Body(text); });
            shown.origin = origin;
            shown.tag = textOf([&](LPWSTR* text) { return notification->get_Tag(text); });
            shown.onClick = [notification, showWindow] {
              notification->ReportClicked();
              if (showWindow) showWindow();
            };
            // The runtime hears of every end: the person's, a timeout, the page's close().
            shown.onClose = [notification](core::NotificationEnd) { notification->ReportClosed(); };
            const core::NotificationId id = notifications.present(std::move(shown));
            if (!id) return S_OK;  // no tray: the runtime shows it
            args->put_Handled(TRUE);
            notification->ReportShown();
            // The page's notification.close() takes it back.
            EventRegistrationToken closing{};
            notification->add_CloseRequested(
                callback<ICoreWebView2NotificationCloseRequestedEventHandler>(
                    [&notifications, id](ICoreWebView2Notification*, IUnknown*) -> HRESULT {
                      notifications.withdraw(id);
                      return S_OK;
                    })
                    .Get(),
                &closing);
            return S_OK;
          })
          .Get(),
      &token);
}

}  // namespace shell::webview2
