// The in-app origin on WebView2: the custom scheme registered with the environment's options,
// and the answers to its requests (the shell's runtime script, everything else through the
// host's asset handler).
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"
#include "shell/webview2/com.h"

namespace shell::webview2 {

// The environment's options: the in-app scheme (secure, with an authority), whose addresses
// pages of `allowedOrigins` may request too. Every environment on one user data folder must
// be made with the same options, so they are made here only.
ComPtr<ICoreWebView2EnvironmentOptions> environmentOptions(
    const std::vector<std::string>& allowedOrigins);

// Answers `args`, a request of the in-app origin, whatever it is for (a page, a script, a
// style, an image): the runtime script at kRuntimeScriptPath, anything else through `handler`;
// with the core's headers (kInAppAnswerHeaders: no cache, no frame). On the UI thread.
void answerInAppRequest(ICoreWebView2Environment* environment,
                        ICoreWebView2WebResourceRequestedEventArgs* args,
                        const AssetHandler& handler);

}  // namespace shell::webview2
