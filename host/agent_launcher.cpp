#include "host/agent_launcher.h"

#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "host/session_probe_client.h"

namespace host {

namespace fs = std::filesystem;

std::string agentProgramName() {
  return std::string("morvex-agent") + std::string(platform::executableSuffix());
}

bool agentAnswers(const SessionProbe& probe) {
  // The request runs on a thread of its own so that the wait is bounded whatever the peer
  // does (a trickling answer included); a request still running at the deadline finishes, on
  // its own time-outs, after the launcher has moved on.
  auto answered = std::make_shared<std::promise<std::optional<int>>>();
  auto status = answered->get_future();
  std::thread([answered, probe] { answered->set_value(getStatus(probe)); }).detach();
  if (status.wait_for(probe.budget) != std::future_status::ready) return false;
  std::optional<int> code = status.get();
  return code && *code < 500;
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
