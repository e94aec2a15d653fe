// The page's events the stand-in plays from its script: new-window requests, permission
// requests, downloads and notifications (README.md names the steps and their record lines).
// The web view forwards the events' add_/remove_ methods here (STANDIN_PAGE_EVENT_METHODS) and
// hands over the steps it does not know itself (PageEvents::play).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "WebView2.h"

namespace standin {

class PageEvents {
 public:
  // `record` writes a line to the stand-in's record.
  explicit PageEvents(std::function<void(const std::string&)> record);
  ~PageEvents();
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  HRESULT addNewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                EventRegistrationToken* token);
  HRESULT addPermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                 EventRegistrationToken* token);
  HRESULT addDownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                              EventRegistrationToken* token);
  HRESULT addNotificationReceived(ICoreWebView2NotificationReceivedEventHandler* handler,
                                  EventRegistrationToken* token);
  HRESULT remove(EventRegistrationToken token);

  // Plays the step `verb rest` if it is one of the page's, raising its event on `sender`, and
  // calls `then` once it is played; gives whether it was one.
  bool play(ICoreWebView2* sender, const std::string& verb, const std::string& rest,
            const std::function<void()>& then);

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace standin

// The web view's methods for the page's events, forwarded to `events` (a PageEvents).
#define STANDIN_PAGE_EVENT_METHODS(events)                                                       \
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(                                              \
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token)       \
      override {                                                                                 \
    return events.addNewWindowRequested(handler, token);                                         \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {   \
    return events.remove(token);                                                                 \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(                                             \
      ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token)      \
      override {                                                                                 \
    return events.addPermissionRequested(handler, token);                                        \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {  \
    return events.remove(token);                                                                 \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(                                                \
      ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token)         \
      override {                                                                                 \
    return events.addDownloadStarting(handler, token);                                           \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {     \
    return events.remove(token);                                                                 \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE add_NotificationReceived(                                            \
      ICoreWebView2NotificationReceivedEventHandler* handler, EventRegistrationToken* token)     \
      override {                                                                                 \
    return events.addNotificationReceived(handler, token);                                       \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE remove_NotificationReceived(EventRegistrationToken token) override { \
    return events.remove(token);                                                                 \
  }
