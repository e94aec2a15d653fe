// One host per web profile. A start meets the others at the profile's rendezvous (platform.h):
// the first to claim it is the host; a start after it asks that host to bring its main window
// forward, handing over the desktop's tokens it was given, and ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/shell.h"

namespace host {

// The answers of the host to another start's request.
enum class StartAnswer : int { NotUnderstood = 0, Shown = 1, Kept = 2, Ending = 3 };

// A request as it travels: "show", then " token=..." and " startup-id=..." where given, each
// value with its spaces, percent signs and control bytes as %XX.
std::string requestText(const shell::Activation& activation);
std::optional<shell::Activation> parseRequest(std::string_view text);

// The tokens this start was given: XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID.
shell::Activation activationOfThisStart();

// The rendezvous as the decision uses it: the platform's, or a stand-in that a test plays.
struct RendezvousSeam {
  std::function<platform::Result<std::optional<platform::Rendezvous>>()> claim;
  std::function<platform::Result<platform::RendezvousReply>(std::string_view request,
                                                            std::chrono::milliseconds budget)>
      ask;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::function<void(std::chrono::milliseconds)> pause;
};

// The profile's rendezvous: keyed by its folder; on POSIX, where $XDG_RUNTIME_DIR is not set, in
// a private folder inside it.
RendezvousSeam profileRendezvous(const std::filesystem::path& profile);

// How long a start waits for a host that holds the rendezvous to answer.
inline constexpr std::chrono::milliseconds kHostPatience{5000};

// What a start found.
struct StartRole {
  enum class Kind {
    Host,        // this start is the host: it holds `rendezvous`
    HandedOver,  // a host runs and took the request: this start ends with status 0
    Stuck,       // a host holds the rendezvous and did not answer in time: `why`, status 1
    Alone        // no rendezvous here (`why`): this start runs as the host, unmet
  };
  Kind kind = Kind::Alone;
  std::optional<platform::Rendezvous> rendezvous;
  std::string why;
};

// Claims the rendezvous or hands `activation` to its holder, until one of them works or
// `patience` has passed: a host that is still starting (not yet taking requests) or ending (it
// let the request go unanswered) is asked again, a host that was killed left nothing that
// counts, and of two starts at the same moment one is the host.
StartRole settleStart(const RendezvousSeam& seam, const shell::Activation& activation,
                      std::chrono::milliseconds patience = kHostPatience);

// The host's side: the requests of the starts after it, answered through the rendezvous.
class OtherStarts {
 public:
  // Answers through `rendezvous` (none: nothing to answer) from now on. Until a window is
  // attached, a request is kept for it.
  explicit OtherStarts(std::optional<platform::Rendezvous> rendezvous);
  OtherStarts(const OtherStarts&) = delete;
  OtherStarts& operator=(const OtherStarts&) = delete;

  // While the returned object lives, requests bring `window` forward through `app`, a kept one
  // at once. Drop it before the application goes.
  class Attached {
   public:
    explicit Attached(OtherStarts* starts) : starts_(starts) {}
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    ~Attached();

   private:
    OtherStarts* starts_;
  };
  [[nodiscard]] std::unique_ptr<Attached> attach(shell::Application& app,
                                                 std::shared_ptr<shell::Window> window);

  // One request's answer (the rendezvous's thread calls it).
  StartAnswer answer(const std::string& request);

 private:
  std::mutex mutex_;
  shell::Application* app_ = nullptr;
  std::shared_ptr<shell::Window> window_;
  std::optional<shell::Activation> early_;
  bool detached_ = false;
  // Last, so that it goes first: its thread answers no more once the rest is gone.
  std::optional<platform::Rendezvous> rendezvous_;
};

}  // namespace host
