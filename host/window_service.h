// WindowService: the one host object published to pages. It lets a page minimise, maximise or
// restore and hide the window that shows it, and lets any caller end the host.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "shell/shell.h"

namespace host {

// Owns the agent process handle until `take` hands it out. Taking is one atomic exchange, with
// no lock: of any number of callers at once, exactly one gets the handle and the others get
// nothing.
class AgentProcessSlot {
 public:
  explicit AgentProcessSlot(std::optional<platform::Process> process);
  // A handle still held is dropped; the process keeps running.
  ~AgentProcessSlot();
  AgentProcessSlot(const AgentProcessSlot&) = delete;
  AgentProcessSlot& operator=(const AgentProcessSlot&) = delete;

  // The handle, leaving the slot empty for good; null when it is empty already.
  std::unique_ptr<platform::Process> take();

 private:
  std::atomic<platform::Process*> process_{nullptr};
};

class WindowService {
 public:
  // How Close ends the agent: platform::terminate, or a stand-in that a test can watch.
  using Terminate = std::function<void(platform::Process&)>;

  explicit WindowService(std::optional<platform::Process> agent,
                         Terminate terminate = platform::terminate);
  WindowService(const WindowService&) = delete;
  WindowService& operator=(const WindowService&) = delete;

  // The service is built before the application because the application is created with the
  // service's published operations. Called once, before the run loop starts; until then the
  // window operations do nothing and Close only terminates the agent.
  void attach(shell::Application& application);

  void Minimise(const shell::CallContext& context);
  void ToggleMaximise(const shell::CallContext& context);
  void Hide(const shell::CallContext& context);
  // Brings a hidden window back (the tray's click and "打开墨芮帮办"). Not published to pages.
  void Show(const shell::CallContext& context);
  // Terminates the agent that the host started, if any, then quits the application.
  void Close();

  // Minimise, ToggleMaximise, Hide and Close, as the shell publishes them.
  shell::Service published();

 private:
  // Written by attach before the run loop starts; only read afterwards.
  shell::Application* app = nullptr;
  AgentProcessSlot agentProcess;
  Terminate terminateAgent;
};

}  // namespace host
