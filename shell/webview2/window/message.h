// The bridge's messages. The runtime script posts one JSON object per call,
//   {"id": 7, "call": "morvex.WindowService.Close"}
// or, to move the window from a drag region where the runtime has no CSS app-region,
//   {"move": true}
// and the shell answers a call, once its operation has returned, with {"id": 7} (or
// {"id": 7, "error": "..."} when it was not run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::webview2 {

struct BridgeMessage {
  std::int64_t id = 0;
  std::string call;   // the operation's qualified name; empty for a move
  bool move = false;  // a move of the window instead of a call
};

// The message in `json` (the text of get_WebMessageAsJson); nullopt for anything but one object
// with an integer "id" and a string "call", or with "move": true. Other members are ignored.
std::optional<BridgeMessage> parseBridgeMessage(std::string_view json);

// The answer to call `id`; `error` empty for an operation that ran.
std::string answerJson(std::int64_t id, std::string_view error = {});

}  // namespace shell::webview2
