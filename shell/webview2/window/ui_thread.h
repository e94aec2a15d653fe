// The hand-over of work to the UI thread (the thread that runs the message loop): work is
// queued and the UI thread is woken through a message window of its own, so that work handed
// over is done also inside modal loops (a menu, a window being moved, a message box).
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace shell::webview2 {

class UiThread {
 public:
  // On the thread that becomes the UI thread.
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool onUiThread() const;
  // Runs `work` on the UI thread and waits until it has run; at once when called there. Once
  // closed, or when it is dropped at the close, it returns without running it.
  void run(const std::function<void()>& work);
  // Queues `work` for the UI thread without waiting. Dropped once closed.
  void post(std::function<void()> work);
  // Runs the work queued so far. On the UI thread.
  void serve();
  // Takes no more work: what is queued is dropped and its waiting callers are released.
  void close();

 private:
  struct Job {
    std::function<void()> work;
    std::promise<void> done;
  };
  bool queue(std::shared_ptr<Job> job);
  LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  DWORD threadId_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  bool closed_ = false;
  std::deque<std::shared_ptr<Job>> jobs_;
};

}  // namespace shell::webview2
