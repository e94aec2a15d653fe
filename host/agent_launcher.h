// Makes sure a local agent runs: probes its session address and, when nothing answers, starts
// the agent program that sits beside the host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/session_probe_client.h"
#include "platform/platform.h"

namespace host {

// "morvex-agent" with the platform's executable suffix.
std::string agentProgramName();

// True when an answer with a status below 500 arrives within the probe's budget.
bool agentAnswers(const SessionProbe& probe);

// What one run of the launcher came to.
struct AgentStart {
  // The agent that it started, if it started one.
  std::optional<platform::Process> process;
  // An agent answered the probe, so nothing was started. (Neither this nor a process: there is
  // no agent program, or it could not be started.)
  bool answered = false;
};

// The launcher as start-up runs it: the agent program beside the host's own program file.
AgentStart startLocalAgent(const std::string& serverURL);

// The same, for the host program at `hostProgram` and the given probe.
AgentStart startLocalAgentBeside(const std::filesystem::path& hostProgram,
                                 const std::string& serverURL, const SessionProbe& probe);

}  // namespace host
