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

std::optional<platform::Process> startLocalAgentBeside(const fs::path& hostProgram,
                                                       const std::string& serverURL,
                                                       const SessionProbe& probe) {
  const fs::path agent = (hostProgram.parent_path() / agentProgramName()).lexically_normal();
  std::error_code ec;
  // Follows links; any failure (most often: no such file) stops here.
  (void)fs::status(agent, ec);
  if (ec) return std::nullopt;
  if (agentAnswers(probe)) return std::nullopt;
  auto started = platform::startHidden(agent, {"-server", serverURL});
  if (!started) return std::nullopt;
  return std::move(*started);
}

std::optional<platform::Process> startLocalAgent(const std::string& serverURL) {
  auto self = platform::ownProgramPath();
  if (!self) return std::nullopt;
  return startLocalAgentBeside(*self, serverURL, SessionProbe{});
}

}  // namespace host
