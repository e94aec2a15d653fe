// Installs the morvex skill (the skill document and the client script) for the coding agents.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace host {

// The skill document: the template with its one "%s" replaced by the server address, verbatim.
std::string skillDocument(std::string_view serverURL);

// Writes SKILL.md and scripts/morvex.py into ~/.codex/skills/morvex, then
// ~/.claude/skills/morvex, creating missing folders. Stops at the first failure and returns it.
platform::Status installSkills(const std::string& serverURL);

}  // namespace host
