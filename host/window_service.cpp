#include "host/window_service.h"

#include <utility>

namespace host {

WindowService::WindowService(std::optional<platform::Process> agent, Terminate terminate)
    : agentProcess(std::move(agent), std::move(terminate)) {}

WindowService::WindowService(std::optional<platform::Process> agent, AgentRestarts restarts,
                             Terminate terminate)
    : agentProcess(std::move(agent), std::move(terminate), std::move(restarts)) {}

void WindowService::attach(shell::Application& application) { app = &application; }

void WindowService::Minimise(const shell::CallContext& context) {
  auto window = context.window;
  if (!window || !app) return;
  app->dispatch([&] {
    if (window->exists() && !window->isMinimised()) window->minimise();
  });
}

void WindowService::ToggleMaximise(const shell::CallContext& context) {
  auto window = context.window;
  if (!window || !app) return;
  app->dispatch([&] {
    if (!window->exists()) return;
    if (window->isMaximised())
      window->restore();
    else
      window->maximise();
    window->focusView();
  });
}

void WindowService::Hide(const shell::CallContext& context) {
  auto window = context.window;
  if (!window || !app) return;
  window->setHiddenMark(true);
  app->dispatch([&] { window->hide(); });
}

void WindowService::Show(const shell::CallContext& context) {
  auto window = context.window;
  if (!window || !app) return;
  window->setHiddenMark(false);
  app->dispatch([&] { window->show(); });
}

void WindowService::Close() {
  agentProcess.close();
  if (app) app->quit();
}

shell::Service WindowService::published() {
  return shell::Service{
      "WindowService",
      {
          {"Minimise", [this](const shell::CallContext& c) { Minimise(c); }},
          {"ToggleMaximise", [this](const shell::CallContext& c) { ToggleMaximise(c); }},
          {"Hide", [this](const shell::CallContext& c) { Hide(c); }},
          {"Close", [this](const shell::CallContext&) { Close(); }},
      }};
}

}  // namespace host
