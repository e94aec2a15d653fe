// A page whose renderer process died (a crash, a kill, no memory left) is loaded again, a few
// times a minute at most, so that a page that brings its renderer down does not loop. A page
// that a form brought (reached by a request with a body: an application sent, a payment
// confirmed) is never sent again: a reload would post the form a second time, unasked.
//
// The decisions; each shell follows its engine's events and does what they say.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace shell::core {

// Whether a request with this HTTP method carries a body (anything but GET and HEAD).
bool hasRequestBody(std::string_view method);

// At most kPerMinute reloads within any minute.
class CrashReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kPerMinute = 3;

  // Whether a page may be loaded again after a crash at `now`; a yes is counted.
  bool take(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

// How a crashed page comes back.
enum class CrashReload {
  Reload,     // the engine's reload: the page came without a request body
  LoadAfresh  // a plain load of its address, without a body: a form brought it, or it is unknown
};

// The addresses of the latest top-document requests, with whether each was sent with a body;
// the page shown is nearly always the latest, or one before a request that brought no new page
// (an attachment, an answer without content). Addresses are compared as the shell gives them,
// so it gives them normalised (no fragment, no default port).
class TopDocumentRequests {
 public:
  static constexpr size_t kRemembered = 16;

  void remember(std::string address, std::string_view method);
  // How the page shown at `address` comes back after a crash: reloaded only when it is known
  // to have come without a body.
  CrashReload after(std::string_view address) const;

 private:
  std::deque<std::pair<std::string, bool>> recent_;  // the latest first
};

// Whether a form's page, loaded afresh after a crash, that answered a plain load with HTTP
// status `status` only takes the form: the service's start page is loaded instead.
bool onlyTakesTheForm(int status);

}  // namespace shell::core
