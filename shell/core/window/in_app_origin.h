// The in-app origin, morvex://app: the private origin of the shell's pages. The shell answers
// its runtime script there itself and hands every other request to the host's asset handler.
// Its names are spelt here only (and in the shell page, assets/shell.html, which loads the
// runtime script); each backend registers the scheme with its engine and reads addresses with
// its engine's parser, then asks isInAppOrigin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace shell::core {

inline constexpr std::string_view kInAppScheme = "morvex";
inline constexpr std::string_view kInAppHost = "app";
// Where the shell serves its runtime script in the in-app origin.
inline constexpr std::string_view kRuntimeScriptPath = "/_shell/runtime.js";

// "morvex://app": the origin as its pages see it.
std::string inAppOrigin();

// An address's authority as an engine's parser read it.
struct Authority {
  std::string_view scheme;  // any case
  std::string_view host;    // any case
  bool port = false;        // a port is named, even an empty one ("morvex://app:/")
  bool userInfo = false;    // a user (or a password) is named
};

// Whether the address belongs to the in-app origin: its scheme and host in any case, and
// neither a port nor a user, so that no look-alike counts.
bool isInAppOrigin(const Authority& address);

// Whether a request of the in-app origin for `path` (with or without its query) asks for the
// runtime script.
bool asksForRuntimeScript(std::string_view path);

// What a request of the in-app origin is for, as an engine tells it.
enum class InAppRequestFor {
  TopDocument,    // a window's page (or a document for which the engine tells no more)
  FrameDocument,  // the page of a frame inside a page: an iframe, a frame, an object, an embed
  Resource,       // a script, a style, an image, a font, a fetch and the like
};

// Whether a request of the in-app origin is refused: one for a frame's page, whoever frames it.
// A shell page shown inside another page would ask the local agent for its login and hand it
// into a frame of its own; a window's page of the origin is left as it is (what shows it is not
// the host's). Where an engine takes an answer's headers, kInAppAnswerHeaders keep the answers
// out of frames too.
bool inAppRequestRefused(InAppRequestFor what);

// A header of an answer.
struct Header {
  std::string_view name;
  std::string_view value;
};

// The headers of every answer of the in-app origin beside its Content-Type, for the engines
// that take an answer's headers: nothing is kept in a cache, and no page may show the answer
// in a frame of its own.
inline constexpr Header kInAppAnswerHeaders[] = {
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
};

// The answer to `request`, a request of the in-app origin (its path with the query): the
// shell's own `runtimeScript` at kRuntimeScriptPath, every other request the host's `handler`'s
// answer; none without a handler.
std::optional<AssetResponse> answerInAppRequest(const AssetRequest& request,
                                                std::string_view runtimeScript,
                                                const AssetHandler& handler);

}  // namespace shell::core
