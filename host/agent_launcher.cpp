#include "host/agent_launcher.h"

#include <system_error>

namespace host {

namespace fs = std::filesystem;

std::string agentProgramName() {
  return std::string("morvex-agent") + std::string(platform::executableSuffix());
}

bool agentAnswers(const SessionProbe& probe) {
  const std::optional<int> status = getStatus(probe);
  return status && *status < 500;
}

AgentStart startLocalAgentBeside(const fs::path& hostProgram, const std::string& serverURL,
                                 const SessionProbe& probe) {
  const fs::path agent = (hostProgram.parent_path() / agentProgramName()).lexically_normal();
  std::error_code ec;
  // Follows links; any failure (most often: no such file) stops here.
  (void)fs::status(agent, ec);
  if (ec) return {};
  if (agentAnswers(probe)) return {.answered = true};
  auto started = platform::startHidden(agent, {"-server", serverURL});
  if (!started) return {};
  return {.process = std::move(*started)};
}

AgentStart startLocalAgent(const std::string& serverURL) {
  auto self = platform::ownProgramPath();
  if (!self) return {};
  return startLocalAgentBeside(*self, serverURL, SessionProbe{});
}

}  // namespace host
