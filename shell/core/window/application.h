// What every shell's application does alike, whatever its engine: the one application that a
// quit from outside reaches (quitRunningApplication), the windows and the tray described before
// the run, a quit that shuts the shell down once, a hand-over to the UI thread that does nothing
// once it is shut down, another start's request to bring a window forward, and the end of every
// task before the application goes. A shell derives
// from ApplicationWith<its window> and fills in its engine's part.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/core/window/presence.h"
#include "shell/core/window/tasks.h"
#include "shell/shell.h"

namespace shell::core {

class ApplicationBase : public Application {
 public:
  ApplicationBase(const ApplicationBase&) = delete;
  ApplicationBase& operator=(const ApplicationBase&) = delete;

  void describeTray(const TraySettings& settings) override { traySettings_ = settings; }
  // Before run() it does nothing; from any thread, waiting until the UI thread has shut down.
  void quit() final;
  void dispatch(const std::function<void()>& work) final;

 protected:
  ApplicationBase() = default;
  ~ApplicationBase() override;

  // The engine's part.
  // Runs `work` on the UI thread and waits for it; at once when called there.
  virtual void runOnUiThread(const std::function<void()>& work) = 0;
  // Does the work waiting for the UI thread, on it (while it waits for something itself).
  virtual void serveUiThread() = 0;
  // Closes the shell on the UI thread (the tray, the windows) and ends the run loop. Once.
  virtual void closeAndEndRun() = 0;

  // Another start's request for the window whose presence is `presence`: `bringForward` on the
  // UI thread, run as a task (which the shutdown's drain serves), or kept for the window's making.
  Presented presentWindow(Presence& presence, std::function<void()> bringForward,
                          const Activation& activation);

  // What the shell calls.
  // Shuts the shell down, once, on the UI thread (closeAndEndRun).
  void shutDown();
  // The run loop has ended, however: nothing is handed over any more, and the tasks still
  // running end, before anything of the host they may use goes.
  void runEnded();
  // First in the shell's destructor: no quit from outside reaches this any more (one under way
  // is served meanwhile), nothing is handed over, and every task has ended.
  void leave();
  bool isShutDown() const { return shutDown_; }
  // Around the run loop. The first application to run is the one a quit from outside reaches,
  // until it leaves: only then is it whole, and a quit before the run does nothing anyway.
  void setRunning(bool running);

  Tasks tasks_;
  std::optional<TraySettings> traySettings_;

 private:
  void drainTasks();

  std::atomic<bool> running_{false};
  std::atomic<bool> shutDown_{false};
  bool left_ = false;
};

template <class WindowType>
class ApplicationWith : public ApplicationBase {
 public:
  // The shell makes the window, invisible, when the run starts.
  std::shared_ptr<Window> describeWindow(const WindowSettings& settings) override {
    auto window = std::make_shared<WindowType>(settings);
    windows_.push_back(window);
    return window;
  }
  // A window of this application's: the shell's window has its presence() and bringForward().
  Presented present(const std::shared_ptr<Window>& window, const Activation& activation) override {
    for (const auto& own : windows_)
      if (own == window)
        return presentWindow(
            own->presence(), [own, activation] { own->bringForward(activation); }, activation);
    return Presented::Ending;
  }

 protected:
  std::vector<std::shared_ptr<WindowType>> windows_;
};

}  // namespace shell::core
