// The tasks that a window shell runs off the UI thread: page calls of the services and the tray
// menu's entries. Their work uses objects of the host that live only as long as the run, so
// the tasks are counted, and at quit none is left running.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace shell::core {

class Tasks {
 public:
  Tasks() = default;
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  // Drains without handing out any work: a task still waiting for the UI thread then must
  // be released some other way (the UI thread's hand-over lets go once the application is gone).
  ~Tasks();

  // Runs `task` on a thread of its own; false, and `task` is not run, once draining has begun
  // or when no thread can be started. From any thread.
  bool start(std::function<void()> task);

  // Refuses new tasks, then waits until every task started has ended and its thread is gone.
  // `whileWaiting` runs over and over meanwhile, on the calling thread: the UI thread hands
  // out there the work that the tasks wait for. Again after the first time, it only waits.
  void drain(const std::function<void()>& whileWaiting = {});

  // How many tasks are running. For tests.
  std::size_t running();

 private:
  void reapEnded();  // with the lock held

  std::mutex mutex_;
  std::condition_variable ended_;
  bool closed_ = false;
  std::size_t running_ = 0;
  std::list<std::thread> threads_;
  std::vector<std::list<std::thread>::iterator> endedThreads_;
};

}  // namespace shell::core
