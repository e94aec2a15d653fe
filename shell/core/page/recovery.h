// A window's page coming back by itself, the same in every shell: one state machine that the
// shell feeds with its engine's events and whose answers it carries out.
// - A page whose renderer process died (a crash, a kill, no memory left) is loaded again, a few
//   times a minute at most, so that a page that brings its renderer down does not loop. A page
//   that a form brought (reached by a request with a body: an application sent, a payment
//   confirmed) is never sent again: its address is loaded afresh, without the body, and where
//   that plain load only takes the form (a client error), the service's start page comes instead.
// - A load of the watched address that nobody answered (the web service down) is tried again,
//   with growing pauses, until it loads; a load someone else asks for meanwhile is left to run,
//   and a load of another address ends the watch.
// - The site of the address at which a load of the start address ends up, after the server's
//   redirects (http to https, the bare domain to www), becomes the web service's too.
// - After a lost browser process the page shown then is loaded afresh in the new view.
// Addresses are compared as the shell gives them, so it gives them normalised (no fragment, no
// default port, an empty path as "/").
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::core {

// Whether a request with this HTTP method carries a body (anything but GET and HEAD).
bool hasRequestBody(std::string_view method);

// At most so many reloads within any minute.
class CrashReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kPerMinute = 3;

  explicit CrashReloadBudget(int perMinute = kPerMinute) : perMinute_(perMinute) {}

  // Whether a page may be loaded again after a crash at `now`; a yes is counted.
  bool take(Clock::time_point now);

 private:
  int perMinute_;
  std::deque<Clock::time_point> reloads_;
};

// How a crashed page comes back.
enum class CrashReload {
  Reload,     // the engine's reload: the page came without a request body
  LoadAfresh  // a plain load of its address, without a body: a form brought it, or it is unknown
};

// The addresses of the latest top-document requests, with whether each was sent with a body;
// the page shown is nearly always the latest, or one before a request that brought no new page
// (an attachment, an answer without content).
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

struct RetryDelays {
  std::chrono::milliseconds first{5000};     // before the first new try
  std::chrono::milliseconds longest{60000};  // the pause doubles up to this
};

class RetrySchedule {
 public:
  explicit RetrySchedule(RetryDelays delays = {}) : delays_(delays), next_(delays.first) {}

  // The pause before the next try after a failed one; each pause doubles the one before, up
  // to the longest.
  std::chrono::milliseconds next();
  // Starts again from the first pause (a new address is watched).
  void restart() { next_ = delays_.first; }

 private:
  RetryDelays delays_;
  std::chrono::milliseconds next_;
};

struct RecoverySettings {
  RetryDelays retry;
  int crashReloadsPerMinute = CrashReloadBudget::kPerMinute;
};

// How a request for the top document stands to the navigation before it.
enum class NavigationStep {
  First,           // a navigation's first request: a load asked for, a link, a form
  ServerRedirect,  // the server answered the request before with a redirect: the same load
  PageMove,        // the page sent itself elsewhere while it loaded (a script setting location)
};

// How a load ended.
struct LoadOutcome {
  enum Kind { Succeeded, Stopped, Failed };
  Kind kind = Succeeded;
  bool nobodyAnswered = false;  // a failure where nothing answered at the address (refused,
                                // unreachable, name not resolved, timed out and the like)
  int httpStatus = 0;           // a failure that was an HTTP error answer: its status; else 0
};

// What the shell does on the recovery's word.
struct RecoveryAction {
  enum Kind {
    Reload,       // the engine's reload of the page shown
    Load,         // a plain load of `address`, never with a request body
    ArmPause,     // arms the one pause of `pause` (in place of any armed), then pauseRanOut()
    CancelPause,  // the pause armed is called off
    Recover,      // the page's process is gone: recover() once the engine can load again
    SiteReached,  // a load of the start address got as far as `address` (empty: no more)
    SiteGrown,    // the site of `address`, where a load of the start address led, is the
                  // web service's too
  };
  Kind kind;
  std::string address;
  std::chrono::milliseconds pause{0};

  friend bool operator==(const RecoveryAction&, const RecoveryAction&) = default;
};
using RecoveryActions = std::vector<RecoveryAction>;

// One window's page. Every member gives what the shell is to do, in order.
class PageRecovery {
 public:
  using Clock = CrashReloadBudget::Clock;

  // `start` is the window's start page.
  explicit PageRecovery(std::string start, RecoverySettings settings = {});

  // The first load of a view: the start page, watched until it loads; after a lost browser the
  // address shown then, loaded afresh.
  RecoveryActions start();
  // A request for the top document, with its method (what brought each page).
  void documentRequested(std::string address, std::string_view method);
  // A request for the top document as a step of its navigation (where the start page leads).
  RecoveryActions navigationRequested(const std::string& address, NavigationStep step);
  // A load asked for by someone other than the recovery (the shell, the person), which the
  // engine has not reported as started yet.
  void loadAsked();
  // A load of `address` started (not the redirects it follows).
  RecoveryActions loadStarted(const std::string& address);
  // The load of `address` (the page shown then) ended.
  RecoveryActions loadFinished(const std::string& address, LoadOutcome outcome);
  // The page's renderer process ended while the page at `shown` was shown; `abnormal` unless it
  // went with its window.
  RecoveryActions pageProcessEnded(const std::string& shown, bool abnormal,
                                   Clock::time_point now = Clock::now());
  // After a Recover: brings back the page shown at `shown`.
  RecoveryActions recover(const std::string& shown);
  // The engine's browser process is gone with every view of it; the page shown then, at
  // `shown`, comes back with the next start().
  RecoveryActions browserLost(const std::string& shown);
  // The pause armed has run out.
  RecoveryActions pauseRanOut();

  // The address watched for a load retry, empty when none is.
  const std::string& watched() const { return target_; }

 private:
  void watch(const std::string& address, RecoveryActions& out);
  void giveUp(RecoveryActions& out);
  void arm(RecoveryActions& out);
  void load(const std::string& address, RecoveryActions& out);
  void follow(const std::string& address, RecoveryActions& out);
  void endFollowing(RecoveryActions& out);

  std::string start_;
  std::string resumeAt_;  // after a lost browser: the address shown then

  // Crashes.
  TopDocumentRequests requests_;
  CrashReloadBudget budget_;
  std::string afresh_;  // the address of a form's page being loaded afresh

  // Load retry.
  std::string target_;  // the watched address; empty: none
  RetrySchedule schedule_;
  bool armed_ = false;
  // The page's process ended since the last load started: that load's failure says nothing of
  // the address.
  bool processEnded_ = false;
  std::uint64_t asked_ = 0;           // loads asked for and started, by anyone
  std::uint64_t askedWhenArmed_ = 0;  // ... when the pause was armed

  // Start redirects.
  bool following_ = false;  // a load of the start address is under way
  std::string reached_;     // the address it has reached so far
};

}  // namespace shell::core
