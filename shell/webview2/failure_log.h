// The WebView2 shell's note of a failed call that it goes on without (an event it cannot
// follow, a setting the runtime refuses, an answer it cannot post): never silence, and never
// more than a line. The line goes to standard error in the form of the Qt shell's own log
// lines, "<category>: <message>", and the same text to a debugger (OutputDebugString), which
// sees it also when the console is hidden (a start from the shortcut). A failure that ends the
// run takes the run's own road instead: the dated line of the host.
#pragma once

#include <windows.h>

#include <string_view>

namespace shell::webview2 {

// "morvex.shell.webview2: <call> failed (error 0x80004005)"; once a run for each call and
// error, since a call that fails once (a focus or a move of the window's) fails again at
// every turn. From any thread.
void logFailure(std::string_view call, HRESULT result);

// Whether `result` is a success; a failure is logged as `call`'s.
inline bool succeeded(HRESULT result, std::string_view call) {
  if (FAILED(result)) logFailure(call, result);
  return SUCCEEDED(result);
}

}  // namespace shell::webview2
