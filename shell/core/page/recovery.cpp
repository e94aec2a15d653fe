#include "shell/core/page/recovery.h"

#include <algorithm>

namespace shell::core {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) {
             return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return low(x) == low(y);
         });
}

}  // namespace

bool hasRequestBody(std::string_view method) {
  return !equalsIgnoringCase(method, "GET") && !equalsIgnoringCase(method, "HEAD");
}

bool CrashReloadBudget::take(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= std::chrono::minutes(1))
    reloads_.pop_front();
  if (reloads_.size() >= static_cast<size_t>(std::max(perMinute_, 0))) return false;
  reloads_.push_back(now);
  return true;
}

void TopDocumentRequests::remember(std::string address, std::string_view method) {
  std::erase_if(recent_, [&](const auto& entry) { return entry.first == address; });
  recent_.emplace_front(std::move(address), hasRequestBody(method));
  if (recent_.size() > kRemembered) recent_.pop_back();
}

CrashReload TopDocumentRequests::after(std::string_view address) const {
  for (const auto& [url, body] : recent_)
    if (url == address) return body ? CrashReload::LoadAfresh : CrashReload::Reload;
  return CrashReload::LoadAfresh;
}

bool onlyTakesTheForm(int status) { return status >= 400 && status < 500; }

std::chrono::milliseconds RetrySchedule::next() {
  const std::chrono::milliseconds pause = next_;
  next_ = std::min(next_ * 2, delays_.longest);
  return pause;
}

PageRecovery::PageRecovery(std::string start, RecoverySettings settings)
    : start_(std::move(start)),
      budget_(settings.crashReloadsPerMinute),
      schedule_(settings.retry) {}

RecoveryActions PageRecovery::start() {
  RecoveryActions out;
  std::string address = start_;
  if (!resumeAt_.empty()) {
    address = std::exchange(resumeAt_, {});
    // Loaded afresh, like a crashed form's page: the start page where it only takes a form.
    afresh_ = address;
  }
  watch(address, out);
  load(address, out);
  return out;
}

void PageRecovery::documentRequested(std::string address, std::string_view method) {
  requests_.remember(std::move(address), method);
}

RecoveryActions PageRecovery::navigationRequested(const std::string& address, NavigationStep step) {
  RecoveryActions out;
  // The requests of one navigation: its first, then one for each redirect of the server. Any
  // other request is another navigation.
  if (following_ && step == NavigationStep::ServerRedirect) {
    follow(address, out);
    return out;
  }
  endFollowing(out);
  // A page that sends the window elsewhere itself is no redirect of the start address.
  if (step != NavigationStep::PageMove && address == start_) {
    following_ = true;
    follow(address, out);
  }
  return out;
}

void PageRecovery::loadAsked() { ++asked_; }

RecoveryActions PageRecovery::loadStarted(const std::string& address) {
  RecoveryActions out;
  ++asked_;
  processEnded_ = false;
  if (!afresh_.empty() && address != afresh_) afresh_.clear();
  if (!target_.empty() && address != target_) giveUp(out);
  return out;
}

RecoveryActions PageRecovery::loadFinished(const std::string& address, LoadOutcome outcome) {
  RecoveryActions out;
  // The load of the start address has ended: the address it reached last is where the service
  // sent the window.
  endFollowing(out);
  const bool failed = outcome.kind == LoadOutcome::Failed;

  // The fresh load of a form's page, followed also through the tries of a load retry.
  if (!afresh_.empty()) {
    const bool same = address == afresh_;
    if (!failed) {
      afresh_.clear();
    } else if (!(same && outcome.nobodyAnswered)) {
      afresh_.clear();
      // The address takes only the form: the service's start page instead.
      if (same && onlyTakesTheForm(outcome.httpStatus)) load(start_, out);
    }
  }

  if (target_.empty() || outcome.kind == LoadOutcome::Stopped) return out;
  if (!failed) {
    giveUp(out);
    return out;
  }
  // A try whose page process ended under it (its load fails without an error of its own) is
  // tried again like one that nobody answered.
  if (address != target_ || !(processEnded_ || outcome.nobodyAnswered)) {
    giveUp(out);
    return out;
  }
  processEnded_ = false;
  arm(out);
  return out;
}

RecoveryActions PageRecovery::pageProcessEnded(const std::string& shown, bool abnormal,
                                               Clock::time_point now) {
  RecoveryActions out;
  processEnded_ = true;
  // The load that follows may find the web service gone; a try pending for the address shown
  // stays as it is.
  if (target_.empty() || shown != target_) watch(shown, out);
  // A normal end is the page going away with its window, not a death.
  if (abnormal && budget_.take(now)) out.push_back({RecoveryAction::Recover});
  return out;
}

RecoveryActions PageRecovery::recover(const std::string& shown) {
  RecoveryActions out;
  afresh_.clear();
  if (requests_.after(shown) == CrashReload::Reload) {
    ++asked_;
    out.push_back({RecoveryAction::Reload});
  } else {
    afresh_ = shown;
    load(shown, out);
  }
  return out;
}

RecoveryActions PageRecovery::browserLost(const std::string& shown) {
  RecoveryActions out;
  // Every view of the browser is gone with it: the page comes back in the new one.
  resumeAt_ = shown;
  giveUp(out);
  afresh_.clear();
  // A load of the start address cut off there has led nowhere.
  if (following_) {
    following_ = false;
    out.push_back({RecoveryAction::SiteReached});
  }
  return out;
}

RecoveryActions PageRecovery::pauseRanOut() {
  RecoveryActions out;
  armed_ = false;
  if (target_.empty()) return out;
  // The engine reports a load's start only later than it is asked for. A load that someone
  // else asked for since the pause began is left to run: its start ends the watch. Should it
  // never start, the next pause brings the try.
  if (asked_ != askedWhenArmed_) {
    arm(out);
    return out;
  }
  load(target_, out);
  return out;
}

void PageRecovery::watch(const std::string& address, RecoveryActions& out) {
  if (armed_) out.push_back({RecoveryAction::CancelPause});
  armed_ = false;
  target_ = address;
  schedule_.restart();
}

void PageRecovery::giveUp(RecoveryActions& out) {
  if (armed_) out.push_back({RecoveryAction::CancelPause});
  armed_ = false;
  target_.clear();
}

void PageRecovery::arm(RecoveryActions& out) {
  askedWhenArmed_ = asked_;
  armed_ = true;
  out.push_back({RecoveryAction::ArmPause, {}, schedule_.next()});
}

void PageRecovery::load(const std::string& address, RecoveryActions& out) {
  ++asked_;
  out.push_back({RecoveryAction::Load, address});
}

void PageRecovery::follow(const std::string& address, RecoveryActions& out) {
  reached_ = address;
  out.push_back({RecoveryAction::SiteReached, address});
}

void PageRecovery::endFollowing(RecoveryActions& out) {
  if (!following_) return;
  following_ = false;
  out.push_back({RecoveryAction::SiteGrown, reached_});
  out.push_back({RecoveryAction::SiteReached});
}

}  // namespace shell::core
