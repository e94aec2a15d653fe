// The call bridge on WebView2, an adapter to the core's dispatcher (shell/core/window/
// bridge.h): the runtime script posts a message per call (chrome.webview.postMessage), which
// arrives as WebMessageReceived with the sender's address; a call's answer goes back with
// PostWebMessageAsJson once its operation has returned. The web view hands the shell every
// message a page posts, so one from a page of another origin is no call of the shell's: it
// runs nothing and gets no answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/window/bridge.h"
#include "shell/core/window/tasks.h"
#include "shell/shell.h"

namespace shell::webview2 {

class UiThread;

using core::Operations;
using core::qualifiedOperations;

class Bridge {
 public:
  // `answer(json)` posts an answer to the page, on the UI thread; `startMove` moves the window
  // with the pointer. Both are called on the UI thread only while the bridge's window exists.
  struct Page {
    std::weak_ptr<Window> window;
    std::function<void(const std::string& json)> answer;
    std::function<void()> startMove;
  };

  // `operations` by qualified name; each call runs as one of `tasks`.
  Bridge(Operations operations, core::Tasks& tasks, UiThread& ui, Page page);
  ~Bridge();

  // A message of the web view: `source` is the sender's address (get_Source), `json` the
  // message (get_WebMessageAsJson, message.h). On the UI thread.
  void received(const std::string& source, const std::string& json);

 private:
  core::BridgeDispatcher dispatcher_;
  UiThread& ui_;
  // Shared with the call tasks, which answer through it while the bridge exists.
  std::shared_ptr<Page> page_;
};

}  // namespace shell::webview2
