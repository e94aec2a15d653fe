#include "host/skill_installer.h"

#include <gtest/gtest.h>

#include "host/assets.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempFolder;
using testsupport::writeFile;

const char* const kHomeVariable = testsupport::homeVariable();

struct Installed {
  fs::path codex, claude;
};

Installed skillFolders(const fs::path& home) {
  return {home / ".codex" / "skills" / "morvex", home / ".claude" / "skills" / "morvex"};
}

TEST(SkillDocument, TemplateHoldsOnePlaceholderAndNoOtherPercent) {
  const std::string_view t = assets::skillTemplate;
  const auto at = t.find("%s");
  ASSERT_NE(at, std::string_view::npos);
  EXPECT_EQ(t.find('%', at + 2), std::string_view::npos);
  EXPECT_EQ(t.find('%'), at);
}

// The address stands where the template's "%s" stood, between its backticks, and the document
// is exactly that much longer than the template.
TEST(SkillDocument, AddressInsertedVerbatim) {
  for (std::string address : {"https://a.example", "http://x/%s/%d/`code`", "a\\b\"c<d"}) {
    const std::string doc = host::skillDocument(address);
    EXPECT_NE(doc.find("线上页面：\n\n`" + address + "`\n\n## 规则\n"), std::string::npos)
        << address;
    EXPECT_EQ(doc.size(), assets::skillTemplate.size() - 2 + address.size());
    EXPECT_EQ(doc.rfind("---\nname: \"morvex\"\n", 0), 0u);
  }
}

TEST(SkillInstaller, WritesBothFoldersByteExact) {
  TempFolder home;
  ScopedEnv env(kHomeVariable, home.path().string());
  ASSERT_TRUE(host::installSkills("https://srv.example/p").ok());
  const std::string doc = host::skillDocument("https://srv.example/p");
  for (const fs::path& folder :
       {skillFolders(home.path()).codex, skillFolders(home.path()).claude}) {
    EXPECT_EQ(readFile(folder / "SKILL.md"), doc);
    EXPECT_EQ(readFile(folder / "scripts" / "morvex.py"), std::string(assets::skillScript));
    EXPECT_TRUE(fs::is_directory(folder / "scripts"));
    // A new file is an ordinary writable file, never read-only; where the system has
    // permission bits, the modes are exact.
    for (const fs::path& file : {folder / "SKILL.md", folder / "scripts" / "morvex.py"}) {
      EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
      if (auto bits = testsupport::permissionBits(file)) EXPECT_EQ(*bits, 0644u) << file;
    }
    if (auto bits = testsupport::permissionBits(folder / "scripts")) EXPECT_EQ(*bits, 0755u);
  }
}

TEST(SkillInstaller, RewritesLongerFilesAndKeepsStrangers) {
  TempFolder home;
  ScopedEnv env(kHomeVariable, home.path().string());
  const auto folders = skillFolders(home.path());
  fs::create_directories(folders.codex / "scripts");
  writeFile(folders.codex / "SKILL.md", std::string(100000, 'x'));
  writeFile(folders.codex / "scripts" / "old.py", "keep me");
  writeFile(folders.codex / "notes.txt", "mine");
  ASSERT_TRUE(host::installSkills("http://first.example").ok());
  ASSERT_TRUE(host::installSkills("http://second.example").ok());
  EXPECT_EQ(readFile(folders.codex / "SKILL.md"), host::skillDocument("http://second.example"));
  EXPECT_EQ(readFile(folders.claude / "SKILL.md"), host::skillDocument("http://second.example"));
  EXPECT_EQ(readFile(folders.codex / "scripts" / "old.py"), "keep me");
  EXPECT_EQ(readFile(folders.codex / "notes.txt"), "mine");
}

TEST(SkillInstaller, NoHomeFolderWritesNothing) {
  TempFolder cwd;
  ScopedEnv env(kHomeVariable, std::string());
  EXPECT_FALSE(host::installSkills("http://a.example").ok());
}

// Tests run as root, where permission bits stop no write: each step is made to fail by
// putting a folder where a file must go, or a file where a folder must go.
struct FailureCase {
  const char* name;
  // What stands in the way, relative to the home folder; a trailing "/" makes a folder.
  const char* obstacle;
  // Files that must exist (with the new content) afterwards, relative to the home folder.
  std::vector<const char*> written;
};

class SkillInstallerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SkillInstallerFailure, StopsAtFirstFailure) {
  TempFolder home;
  ScopedEnv env(kHomeVariable, home.path().string());
  const std::string obstacle = GetParam().obstacle;
  const fs::path where = home.path() / obstacle;
  if (obstacle.back() == '/') {
    fs::create_directories(where / "inside");
  } else {
    fs::create_directories(where.parent_path());
    writeFile(where, "in the way");
  }

  EXPECT_FALSE(host::installSkills("http://a.example").ok());

  const std::vector<std::string> all = {
      ".codex/skills/morvex/SKILL.md", ".codex/skills/morvex/scripts/morvex.py",
      ".claude/skills/morvex/SKILL.md", ".claude/skills/morvex/scripts/morvex.py"};
  for (const std::string& file : all) {
    bool expected = false;
    for (const char* w : GetParam().written) expected = expected || file == w;
    const fs::path p = home.path() / file;
    if (expected) {
      const std::string want = file.find("SKILL.md") != std::string::npos
                                   ? host::skillDocument("http://a.example")
                                   : std::string(assets::skillScript);
      EXPECT_EQ(readFile(p), want) << file;
    } else if (file + "/" != obstacle && file != obstacle) {
      EXPECT_FALSE(fs::is_regular_file(p)) << file << " should not have been written";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SkillInstallerFailure,
    testing::Values(
        FailureCase{"codex_root_is_file", ".codex", {}},
        FailureCase{"codex_scripts_is_file", ".codex/skills/morvex/scripts", {}},
        FailureCase{"codex_document_is_folder", ".codex/skills/morvex/SKILL.md/", {}},
        FailureCase{"codex_script_is_folder",
                    ".codex/skills/morvex/scripts/morvex.py/",
                    {".codex/skills/morvex/SKILL.md"}},
        FailureCase{"claude_scripts_is_file",
                    ".claude/skills/morvex/scripts",
                    {".codex/skills/morvex/SKILL.md", ".codex/skills/morvex/scripts/morvex.py"}},
        FailureCase{"claude_document_is_folder",
                    ".claude/skills/morvex/SKILL.md/",
                    {".codex/skills/morvex/SKILL.md", ".codex/skills/morvex/scripts/morvex.py"}},
        FailureCase{"claude_script_is_folder",
                    ".claude/skills/morvex/scripts/morvex.py/",
                    {".codex/skills/morvex/SKILL.md", ".codex/skills/morvex/scripts/morvex.py",
                     ".claude/skills/morvex/SKILL.md"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
