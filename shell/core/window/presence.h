// Whether a window shows, as every shell's window decides it: the hidden mark (set before hiding,
// cleared before showing; a window whose mark is set when its first page load ends stays hidden),
// and another start's request to bring the window forward that came before the window was made,
// done as soon as it is made unless the window was hidden meanwhile.
#pragma once

#include <mutex>
#include <optional>

#include "shell/shell.h"

namespace shell::core {

class Presence {
 public:
  // From any thread. Hiding drops a request kept for the window's making.
  void setHiddenMark(bool hidden);
  bool hiddenMark() const;
  // Another start's request, from any thread: clears the hidden mark, then keeps the request for
  // the window's making (true) or, once the window is made, leaves it to the caller (false).
  bool keepUntilMade(const Activation& activation);
  // On the UI thread, as the window is made: the request kept meanwhile, to be done now.
  std::optional<Activation> made();

 private:
  mutable std::mutex mutex_;
  bool hidden_ = false;
  bool made_ = false;
  std::optional<Activation> kept_;
};

}  // namespace shell::core
