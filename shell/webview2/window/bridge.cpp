#include "shell/webview2/window/bridge.h"

#include "shell/core/window/tasks.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/message.h"
#include "shell/webview2/window/ui_thread.h"

namespace shell::webview2 {

Operations qualifiedOperations(const std::vector<Service>& services, const std::string& qualifier) {
  Operations operations;
  for (const Service& service : services)
    for (const auto& [name, operation] : service.operations)
      operations[qualifier + "." + service.typeName + "." + name] = operation;
  return operations;
}

Bridge::Bridge(Operations operations, core::Tasks& tasks, UiThread& ui, Page page)
    : operations_(std::move(operations)),
      tasks_(tasks),
      ui_(ui),
      page_(std::make_shared<Page>(std::move(page))) {}

// The tasks' answers come to the UI thread after this, and find no page.
Bridge::~Bridge() {
  page_->answer = nullptr;
  page_->startMove = nullptr;
}

void Bridge::received(const std::string& source, const std::string& json) {
  if (!isInAppOrigin(source)) return;
  const auto message = parseBridgeMessage(json);
  if (!message) return;
  if (message->move) {
    if (page_->startMove) page_->startMove();
    return;
  }
  const auto id = message->id;
  const auto found = operations_.find(message->call);
  if (found == operations_.end()) {
    if (page_->answer) page_->answer(answerJson(id, "unknown operation: " + message->call));
    return;
  }
  std::weak_ptr<Page> page = page_;
  UiThread* ui = &ui_;
  const bool started = tasks_.start(
      [operation = found->second, context = CallContext{page_->window.lock()}, page, ui, id] {
        operation(context);
        ui->post([page, id] {
          auto alive = page.lock();
          if (alive && alive->answer) alive->answer(answerJson(id));
        });
      });
  if (!started && page_->answer)
    page_->answer(answerJson(id, "cannot start the call: shutting down, or no thread left"));
}

}  // namespace shell::webview2
