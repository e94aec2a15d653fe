#include "host/skill_installer.h"

#include "host/assets.h"
#include "platform/platform.h"

namespace host {

namespace fs = std::filesystem;

std::string skillDocument(std::string_view serverURL) {
  std::string_view t = assets::skillTemplate;
  auto at = t.find("%s");
  std::string doc;
  doc.reserve(t.size() + serverURL.size());
  doc.append(t.substr(0, at));
  if (at != std::string_view::npos) {
    doc.append(serverURL);
    doc.append(t.substr(at + 2));
  }
  return doc;
}

platform::Status installSkills(const std::string& serverURL) {
  auto home = platform::homeFolder();
  if (!home) return home.status();
  const std::string document = skillDocument(serverURL);
  for (const char* agent : {".codex", ".claude"}) {
    const fs::path folder = (*home / agent / "skills" / "morvex").lexically_normal();
    if (auto s = platform::createFolders(folder / "scripts", 0755); !s) return s;
    if (auto s = platform::writeWholeFile(folder / "SKILL.md", document, 0644); !s) return s;
    if (auto s = platform::writeWholeFile(folder / "scripts" / "morvex.py", assets::skillScript,
                                          0644);
        !s)
      return s;
  }
  return {};
}

}  // namespace host
