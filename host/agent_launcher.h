// Makes sure a local agent runs: probes its session address and, when nothing answers, starts
// the agent program that sits beside the host.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace host {

// Where the local agent is asked whether it runs.
struct SessionProbe {
  std::string host = "127.0.0.1";
  int port = 17891;
  std::string path = "/local/session";
  // The most the probe waits in all, connecting and answering together.
  std::chrono::milliseconds budget{1000};
};

// "morvex-agent" with the platform's executable suffix.
std::string agentProgramName();

// True when an answer with a status below 500 arrives within the probe's budget.
bool agentAnswers(const SessionProbe& probe);

// The launcher as start-up runs it: the agent program beside the host's own program file.
std::optional<platform::Process> startLocalAgent(const std::string& serverURL);

// The same, for the host program at `hostProgram` and the given probe.
std::optional<platform::Process> startLocalAgentBeside(const std::filesystem::path& hostProgram,
                                                       const std::string& serverURL,
                                                       const SessionProbe& probe);

}  // namespace host
