#include "shell/core/window/bridge.h"

namespace shell::core {

Operations qualifiedOperations(const std::vector<Service>& services, const std::string& qualifier) {
  Operations operations;
  for (const Service& service : services)
    for (const auto& [name, operation] : service.operations)
      operations[qualifier + "." + service.typeName + "." + name] = operation;
  return operations;
}

BridgeDispatcher::BridgeDispatcher(Operations operations, Tasks& tasks, Refusals refusals)
    : operations_(std::move(operations)), tasks_(tasks), refusals_(refusals) {}

std::optional<std::string> BridgeDispatcher::call(const Caller& caller, const std::string& name,
                                                  std::function<void()> returned) const {
  if (!caller.inApp) {
    if (refusals_ == Refusals::Unanswered) return std::nullopt;
    return std::string(kRefusedAnswer);
  }
  const auto found = operations_.find(name);
  if (found == operations_.end()) return std::string(kUnknownOperationAnswer) + name;
  const bool started =
      tasks_.start([operation = found->second, context = CallContext{caller.window},
                    returned = std::move(returned)] {
        operation(context);
        if (returned) returned();
      });
  if (!started) return std::string(kCannotStartAnswer);
  return std::nullopt;
}

void BridgeDispatcher::move(const Caller& caller, const std::function<void()>& startMove) const {
  if (caller.inApp && startMove) startMove();
}

}  // namespace shell::core
