// Hand-over of work to the UI thread.
#pragma once

#include <functional>

namespace shell::qt {

// Runs `work` on the application's thread and waits until it has run; at once when already
// there. If the application goes away before the work runs, returns without running it.
void runOnUiThread(const std::function<void()>& work);

}  // namespace shell::qt
