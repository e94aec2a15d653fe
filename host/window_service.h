// WindowService: the one host object published to pages. It lets a page minimise, maximise or
// restore and hide the window that shows it, and lets any caller end the host.
#pragma once

#include <optional>

#include "host/agent_keeper.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace host {

class WindowService {
 public:
  // How Close ends the agent: platform::terminate, or a stand-in that a test can watch.
  using Terminate = AgentKeeper::Terminate;

  // `agent` is the process that the launcher started, if any. With `restarts`, it is started
  // again whenever it ends by itself until Close (see AgentKeeper).
  explicit WindowService(std::optional<platform::Process> agent,
                         Terminate terminate = platform::terminate);
  WindowService(std::optional<platform::Process> agent, AgentRestarts restarts,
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
  // Terminates the agent that the host started (the one of the moment, if it was started again),
  // if any, so that none of the host's runs or is started again; then quits the application.
  void Close();

  // Minimise, ToggleMaximise, Hide and Close, as the shell publishes them.
  shell::Service published();

 private:
  // Written by attach before the run loop starts; only read afterwards.
  shell::Application* app = nullptr;
  AgentKeeper agentProcess;
};

}  // namespace host
