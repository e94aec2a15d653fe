#include "shell/core/page/crash_reload.h"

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
  if (reloads_.size() >= static_cast<size_t>(kPerMinute)) return false;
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

}  // namespace shell::core
