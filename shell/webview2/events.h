// The shell's subscriptions to the runtime's events, made in one way: the subscription's
// HRESULT is checked (a failure is logged, failure_log.h), its token is kept, and it is removed
// with the others of its list. A handler runs only while its list stands: once the list is
// cleared or gone (the window's view closed, the window destroyed), an event that comes late
// runs nothing, so a handler may use the object that owns the list.
//
//   subscriptions_.add(view, WEBVIEW2_EVENT(ICoreWebView2, WebMessageReceived),
//                      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
//                        ...
//                        return S_OK;
//                      });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/webview2/com.h"
#include "shell/webview2/failure_log.h"

namespace shell::webview2 {

// An event of a runtime interface: its add_ and remove_ methods, and its name for the log.
template <class Interface, class Handler>
struct Event {
  HRESULT (STDMETHODCALLTYPE Interface::*add)(Handler*, EventRegistrationToken*);
  HRESULT (STDMETHODCALLTYPE Interface::*remove)(EventRegistrationToken);
  const char* name;
};

template <class Interface, class Handler>
Event<Interface, Handler> event(
    HRESULT (STDMETHODCALLTYPE Interface::*add)(Handler*, EventRegistrationToken*),
    HRESULT (STDMETHODCALLTYPE Interface::*remove)(EventRegistrationToken), const char* name) {
  return {add, remove, name};
}

// WEBVIEW2_EVENT(ICoreWebView2, NavigationCompleted): the event Name of Interface.
#define WEBVIEW2_EVENT(Interface, Name) \
  ::shell::webview2::event(&Interface::add_##Name, &Interface::remove_##Name, #Name)

// The subscriptions of one owner. On the UI thread, as the runtime's events are.
class Subscriptions {
 public:
  Subscriptions() = default;
  ~Subscriptions() { clear(); }
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  // Subscribes `function` to `event` of `source`: it is called with the event's arguments
  // and gives the handler's HRESULT. False, logged, when the runtime refuses the subscription.
  template <class Source, class Interface, class Handler, class Function>
  bool add(Source* source, const Event<Interface, Handler>& event, Function&& function) {
    static_assert(std::is_base_of_v<Interface, Source>, "the event is not the source's");
    if (!source) return false;
    auto handler =
        callback<Handler>([standing = std::weak_ptr<bool>(standing_),
                           function = std::forward<Function>(function)](auto... args) -> HRESULT {
          if (standing.expired()) return S_OK;
          return function(args...);
        });
    EventRegistrationToken token{};
    Interface* from = source;
    const HRESULT result = (from->*event.add)(handler.Get(), &token);
    if (FAILED(result)) {
      logFailure(std::string("add_") + event.name, result);
      return false;
    }
    // A removal that fails is not logged: it fails where the view is gone already, and its
    // handlers with it.
    removals_.push_back([kept = ComPtr<Interface>(from), remove = event.remove, token] {
      (void)(kept.Get()->*remove)(token);
    });
    return true;
  }

  // Removes every subscription of the list; their handlers run no more. The list takes new
  // ones afterwards.
  void clear() {
    standing_ = std::make_shared<bool>(true);
    auto removals = std::move(removals_);
    removals_.clear();
    for (auto& remove : removals) remove();
  }

  // How many subscriptions stand. For tests.
  std::size_t size() const { return removals_.size(); }

 private:
  // Expires, for the handlers of the list, when the list is cleared or goes.
  std::shared_ptr<bool> standing_ = std::make_shared<bool>(true);
  std::vector<std::function<void()>> removals_;
};

}  // namespace shell::webview2
