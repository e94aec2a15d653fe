#include "host/skill_installer.h"

#include "host/assets.h"
#include "host/template_fill.h"
#include "platform/platform.h"

namespace host {

namespace fs = std::filesystem;

std::string skillDocument(std::string_view serverURL) {
  return fillPlaceholder(assets::skillTemplate, "%s", serverURL, verbatim);
}

platform::Status installSkills(const std::string& serverURL) {
  auto home = platform::homeFolder();
  if (!home) return home.status();
  const std::string document = skillDocument(serverURL);
  for (const char* agent : {".codex", ".claude"}) {
    const fs::path folder = (*home / agent / "skills" / "morvex").lexically_normal();
    if (auto s = platform::createFolders(folder / "scripts", 0755); !s) return s;
    if (auto s = platform::writeWholeFile(folder / "SKILL.md", document, 0644); !s) return s;
    if (auto s =
            platform::writeWholeFile(folder / "scripts" / "morvex.py", assets::skillScript, 0644);
        !s)
      return s;
  }
  return {};
}

}  // namespace host
