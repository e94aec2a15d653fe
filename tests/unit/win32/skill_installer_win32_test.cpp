// The skill installer on Windows: the home folder from USERPROFILE (with any characters),
// backslash paths, and a read-only skill document that stops the installation.
#include <gtest/gtest.h>

#include "host/assets.h"
#include "host/skill_installer.h"
#include "support/support.h"
#include "win32_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempFolder;
using win32test::ScopedWideEnv;

TEST(SkillInstallerWin32, HomeWithNonAsciiNameAndSpaces) {
  TempFolder t;
  const fs::path home = t.path() / L"墨芮 用户";
  fs::create_directory(home);
  ScopedWideEnv env(L"USERPROFILE", home.native());
  ASSERT_TRUE(host::installSkills("https://srv.example").ok());
  for (const wchar_t* agent : {L".codex", L".claude"}) {
    const fs::path folder = home / agent / L"skills" / L"morvex";
    EXPECT_EQ(readFile(folder / "SKILL.md"), host::skillDocument("https://srv.example"));
    EXPECT_EQ(readFile(folder / "scripts" / "morvex.py"), std::string(assets::skillScript));
  }
}

TEST(SkillInstallerWin32, NoUserProfileWritesNothing) {
  for (std::optional<std::wstring> value :
       {std::optional<std::wstring>(), std::optional<std::wstring>(L"")}) {
    ScopedWideEnv env(L"USERPROFILE", value);
    EXPECT_FALSE(host::installSkills("http://a.example").ok());
  }
}

// A read-only SKILL.md in the Codex skill folder stays unchanged, and nothing after it is
// written: neither the Codex script nor anything in the Claude skill folder.
TEST(SkillInstallerWin32, ReadOnlyCodexDocumentStopsTheInstallation) {
  TempFolder home;
  ScopedWideEnv env(L"USERPROFILE", home.path().native());
  const fs::path codex = home.path() / ".codex" / "skills" / "morvex";
  fs::create_directories(codex);
  testsupport::writeFile(codex / "SKILL.md", "kept");
  ASSERT_TRUE(::SetFileAttributesW((codex / "SKILL.md").c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_FALSE(host::installSkills("http://a.example").ok());

  EXPECT_EQ(readFile(codex / "SKILL.md"), "kept");
  EXPECT_NE(::GetFileAttributesW((codex / "SKILL.md").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(fs::exists(codex / "scripts" / "morvex.py"));
  EXPECT_FALSE(fs::exists(home.path() / ".claude"));
  ::SetFileAttributesW((codex / "SKILL.md").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
