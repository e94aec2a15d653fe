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
                          BalloonSink balloons, std::function<void()> showWindow) {
  ComPtr<ICoreWebView2_24> notifying;
  if (FAILED(view->QueryInterface(IID_PPV_ARGS(&notifying)))) return;
  EventRegistrationToken token{};
  notifying->add_NotificationReceived(
      callback<ICoreWebView2NotificationReceivedEventHandler>(
          [site, balloons, showWindow](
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
            if (!balloons.show) return S_OK;
            Balloon balloon;
            balloon.title = textOf([&](LPWSTR* text) { return notification->get_Title(text); });
            balloon.text = textOf([&](LPWSTR* text) { return notification->get_Body(text); });
            // A notification without a body still says something in the balloon.
            if (balloon.text.empty()) std::swap(balloon.text, balloon.title);
            balloon.onClick = [notification, showWindow] {
              notification->ReportClicked();
              if (showWindow) showWindow();
            };
            balloon.onGone = [notification] { notification->ReportClosed(); };
            const std::uint64_t id = balloons.show(std::move(balloon));
            if (!id) return S_OK;  // no tray: the runtime shows it
            args->put_Handled(TRUE);
            notification->ReportShown();
            // The page's notification.close() takes the balloon back.
            EventRegistrationToken closing{};
            notification->add_CloseRequested(
                callback<ICoreWebView2NotificationCloseRequestedEventHandler>(
                    [balloons, id](ICoreWebView2Notification*, IUnknown*) -> HRESULT {
                      if (balloons.withdraw) balloons.withdraw(id);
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
