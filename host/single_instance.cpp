#include "host/single_instance.h"

#include <thread>
#include <utility>

namespace host {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, std::string_view value) {
  for (const unsigned char c : value) {
    if (c <= 0x20 || c == '%' || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::optional<std::string> unescaped(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = digit(value[i + 1]), low = digit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::string requestText(const shell::Activation& activation) {
  std::string text = "show";
  if (!activation.token.empty()) {
    text += " token=";
    appendEscaped(text, activation.token);
  }
  if (!activation.startupId.empty()) {
    text += " startup-id=";
    appendEscaped(text, activation.startupId);
  }
  return text;
}

std::optional<shell::Activation> parseRequest(std::string_view text) {
  const auto word = [&text]() {
    const size_t end = text.find(' ');
    std::string_view first = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return first;
  };
  if (word() != "show") return std::nullopt;
  shell::Activation activation;
  while (!text.empty()) {
    const std::string_view field = word();
    const size_t equals = field.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    auto value = unescaped(field.substr(equals + 1));
    if (!value) return std::nullopt;
    const std::string_view name = field.substr(0, equals);
    // Fields a later version adds are left alone.
    if (name == "token")
      activation.token = std::move(*value);
    else if (name == "startup-id")
      activation.startupId = std::move(*value);
  }
  return activation;
}

shell::Activation activationOfThisStart() {
  shell::Activation activation;
  activation.token = platform::environmentVariable("XDG_ACTIVATION_TOKEN").value_or("");
  activation.startupId = platform::environmentVariable("DESKTOP_STARTUP_ID").value_or("");
  return activation;
}

RendezvousSeam profileRendezvous(const std::filesystem::path& profile) {
  const std::u8string key = profile.lexically_normal().u8string();
  const platform::RendezvousPlace place{
      std::string(reinterpret_cast<const char*>(key.data()), key.size()),
      profile / "single-instance"};
  RendezvousSeam seam;
  seam.claim = [place] { return platform::claimRendezvous(place); };
  seam.ask = [place](std::string_view request, std::chrono::milliseconds budget) {
    return platform::askRendezvous(place, request, budget);
  };
  seam.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return seam;
}

StartRole settleStart(const RendezvousSeam& seam, const shell::Activation& activation,
                      std::chrono::milliseconds patience) {
  using std::chrono::milliseconds;
  const auto deadline = seam.now() + patience;
  const std::string request = requestText(activation);
  std::int64_t holder = 0;
  bool silent = false;
  for (;;) {
    auto claimed = seam.claim();
    if (!claimed) return StartRole{StartRole::Kind::Alone, std::nullopt, claimed.error()};
    if (*claimed) return StartRole{StartRole::Kind::Host, std::move(*claimed), {}};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - seam.now());
    if (left.count() <= 0) break;
    auto reply = seam.ask(request, left);
    if (!reply)
      return StartRole{StartRole::Kind::Stuck, std::nullopt,
                       "墨芮帮办 runs already for this profile but cannot be reached (" +
                           reply.error() + "); this start gave up"};
    if (reply->holder) holder = reply->holder;
    switch (reply->kind) {
      case platform::RendezvousReply::Kind::Answered:
        // Only a host that is ending lets a request go; any other answer is a host's that runs.
        if (reply->answer != static_cast<int>(StartAnswer::Ending))
          return StartRole{StartRole::Kind::HandedOver, std::nullopt, {}};
        break;
      case platform::RendezvousReply::Kind::Silent:
        silent = true;
        break;
      case platform::RendezvousReply::Kind::Absent:
      case platform::RendezvousReply::Kind::Dropped:
        break;
    }
    if (silent || seam.now() >= deadline) break;
    // Still starting, or ending: a moment, then again.
    seam.pause(milliseconds(50));
  }
  const std::string who = holder ? " (process " + std::to_string(holder) + ")" : "";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
  return StartRole{StartRole::Kind::Stuck, std::nullopt,
                   "墨芮帮办 runs already for this profile" + who + " but did not answer within " +
                       std::to_string(seconds) + " s; this start gave up"};
}

OtherStarts::OtherStarts(std::optional<platform::Rendezvous> rendezvous)
    : rendezvous_(std::move(rendezvous)) {
  if (rendezvous_)
    (void)rendezvous_->answer(
        [this](const std::string& request) { return static_cast<int>(answer(request)); });
}

StartAnswer OtherStarts::answer(const std::string& request) {
  const auto activation = parseRequest(request);
  if (!activation) return StartAnswer::NotUnderstood;
  // Held while the window comes forward: the application is not let go meanwhile.
  std::lock_guard lock(mutex_);
  if (detached_) return StartAnswer::Ending;
  if (!app_) {
    // Before the window is described: the latest request waits for it.
    early_ = *activation;
    return StartAnswer::Kept;
  }
  switch (app_->present(window_, *activation)) {
    case shell::Presented::Shown:
      return StartAnswer::Shown;
    case shell::Presented::Kept:
      return StartAnswer::Kept;
    case shell::Presented::Ending:
      break;
  }
  return StartAnswer::Ending;
}

std::unique_ptr<OtherStarts::Attached> OtherStarts::attach(shell::Application& app,
                                                           std::shared_ptr<shell::Window> window) {
  std::lock_guard lock(mutex_);
  app_ = &app;
  window_ = std::move(window);
  if (early_) {
    (void)app_->present(window_, *early_);
    early_.reset();
  }
  return std::make_unique<Attached>(this);
}

OtherStarts::Attached::~Attached() {
  std::lock_guard lock(starts_->mutex_);
  starts_->detached_ = true;
  starts_->app_ = nullptr;
  starts_->window_.reset();
}

}  // namespace host
