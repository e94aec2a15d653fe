// WindowService: the one host object published to pages. It lets a page minimise, maximise or
// restore and hide the window that shows it, and lets any caller end the host.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "shell/shell.h"

namespace host {

class WindowService {
 public:
  explicit WindowService(std::optional<platform::Process> agent);
  ~WindowService();
  WindowService(const WindowService&) = delete;
  WindowService& operator=(const WindowService&) = delete;

  void Minimise(const shell::CallContext& context);
  void ToggleMaximise(const shell::CallContext& context);
  void Hide(const shell::CallContext& context);
  // Terminates the agent that the host started, if any, then quits the application.
  void Close();

  // The operations as the shell publishes them.
  shell::Service published();

  // Set once, before the run loop starts; only read afterwards.
  shell::Application* app = nullptr;
  // The agent that the host started, or null. Close takes it out in one atomic step.
  std::atomic<platform::Process*> agentProcess{nullptr};
};

}  // namespace host
