#include "host/window_service.h"

namespace host {

WindowService::WindowService(std::optional<platform::Process> agent) {
  if (agent) agentProcess.store(new platform::Process(std::move(*agent)));
}

WindowService::~WindowService() { delete agentProcess.exchange(nullptr); }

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

void WindowService::Close() {
  std::unique_ptr<platform::Process> agent(agentProcess.exchange(nullptr));
  if (agent) platform::terminate(*agent);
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
