// The call bridge on WebView2: the runtime script posts a message per call
// (chrome.webview.postMessage), which arrives as WebMessageReceived; the operation runs on a
// task of its own, and its answer goes back with PostWebMessageAsJson once it has returned.
// Only a top-level page of the in-app origin may call: the sender's address is checked on
// every message, and a message from anywhere else does nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/window/tasks.h"
#include "shell/shell.h"
#include "shell/webview2/com.h"

namespace shell::webview2 {

class UiThread;

using Operations = std::map<std::string, std::function<void(const CallContext&)>>;

// The services' operations by qualified name ("<qualifier>.<type>.<operation>").
Operations qualifiedOperations(const std::vector<Service>& services, const std::string& qualifier);

class Bridge {
 public:
  // `answer(json)` posts an answer to the page, on the UI thread; `startMove` moves the window
  // with the pointer. Both are called on the UI thread only while the bridge's window exists.
  struct Page {
    std::weak_ptr<Window> window;
    std::function<void(const std::string& json)> answer;
    std::function<void()> startMove;
  };

  Bridge(Operations operations, core::Tasks& tasks, UiThread& ui, Page page);
  ~Bridge();

  // A message of the web view: `source` is the sender's address (get_Source), `json` the
  // message (get_WebMessageAsJson). On the UI thread.
  void received(const std::string& source, const std::string& json);

 private:
  Operations operations_;
  core::Tasks& tasks_;
  UiThread& ui_;
  // Shared with the call tasks, which answer through it while the bridge exists.
  std::shared_ptr<Page> page_;
};

}  // namespace shell::webview2
