#include "shell/webview2/window/bridge.h"

#include "shell/webview2/window/address.h"
#include "shell/webview2/window/message.h"
#include "shell/webview2/window/ui_thread.h"

namespace shell::webview2 {

Bridge::Bridge(Operations operations, core::Tasks& tasks, UiThread& ui, Page page)
    : dispatcher_(std::move(operations), tasks, core::BridgeDispatcher::Refusals::Unanswered),
      ui_(ui),
      page_(std::make_shared<Page>(std::move(page))) {}

// The tasks' answers come to the UI thread after this, and find no page.
Bridge::~Bridge() {
  page_->answer = nullptr;
  page_->startMove = nullptr;
}

void Bridge::received(const std::string& source, const std::string& json) {
  const auto message = parseBridgeMessage(json);
  if (!message) return;
  const core::BridgeDispatcher::Caller caller{isInAppOrigin(source), page_->window.lock()};
  if (message->move) {
    dispatcher_.move(caller, [this] {
      if (page_->startMove) page_->startMove();
    });
    return;
  }
  const auto id = message->id;
  const auto answer =
      dispatcher_.call(caller, message->call, [page = std::weak_ptr<Page>(page_), ui = &ui_, id] {
        ui->post([page, id] {
          auto alive = page.lock();
          if (alive && alive->answer) alive->answer(answerJson(id));
        });
      });
  if (answer && page_->answer) page_->answer(answerJson(id, *answer));
}

}  // namespace shell::webview2
