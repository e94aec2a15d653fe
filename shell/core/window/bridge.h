// The call bridge's dispatcher, the same on every engine. Pages call the services' operations
// by qualified name ("<qualifier>.<type>.<operation>": "morvex.WindowService.Minimise"); only a
// page whose top-level document is of the in-app origin may call or move its window; each call
// runs on a task of its own with the calling window in its context, and its page is answered
// once the operation has returned. A backend carries its engine's messages in and the answers
// back out (qt/window/bridge.h, webview2/window/bridge.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/window/tasks.h"
#include "shell/shell.h"

namespace shell::core {

using Operation = std::function<void(const CallContext&)>;
using Operations = std::map<std::string, Operation>;

// The services' operations by qualified name.
Operations qualifiedOperations(const std::vector<Service>& services, const std::string& qualifier);

// The answers to a call that does not run.
inline constexpr std::string_view kRefusedAnswer = "refused: not an in-app page";
inline constexpr std::string_view kUnknownOperationAnswer = "unknown operation: ";  // + the name
inline constexpr std::string_view kCannotStartAnswer =
    "cannot start the call: shutting down, or no thread left";

class BridgeDispatcher {
 public:
  // How a call from a page of another origin is met. Where a page reaches the bridge by name
  // (Qt's web channel), it is answered with the refusal; where the engine hands the shell every
  // message a page posts (WebView2), one from another origin is no call of the shell's and gets
  // no answer.
  enum class Refusals { Answered, Unanswered };

  // The page that calls, as the engine reports it when its call arrives.
  struct Caller {
    bool inApp = false;              // its top-level document is of the in-app origin
    std::shared_ptr<Window> window;  // its window; null when the shell does not know it
  };

  // Calls run as `tasks`, which must outlive them.
  BridgeDispatcher(Operations operations, Tasks& tasks, Refusals refusals);

  // A page's call of the operation `name`. A call that runs starts on a task and nullopt comes
  // back; once the operation has returned, `returned` runs on that task, and the page's answer
  // is then the empty one. A call that does not run (refused, an unknown name, no task to be
  // had) gives the page's answer at once, or nullopt where a refusal is unanswered; `returned`
  // is then never called. On the thread that delivers the page's messages.
  std::optional<std::string> call(const Caller& caller, const std::string& name,
                                  std::function<void()> returned) const;

  // A page's ask to move its window with the pointer (from a drag region): `startMove` runs,
  // at once, only for a page of the in-app origin.
  void move(const Caller& caller, const std::function<void()>& startMove) const;

 private:
  Operations operations_;
  Tasks& tasks_;
  Refusals refusals_;
};

}  // namespace shell::core
