// The platform seam on POSIX: program path, home and configuration folders from the
// environment, permission bits, and a started program's session.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

TEST(PlatformPosix, OwnProgramPathIsThisTest) {
  auto self = platform::ownProgramPath();
  ASSERT_TRUE(self.ok());
  EXPECT_TRUE(self->is_absolute());
  EXPECT_TRUE(fs::equivalent(*self, "/proc/self/exe"));
}

TEST(PlatformPosix, HomeFolderFromHome) {
  {
    ScopedEnv env("HOME", "/some/home");
    ASSERT_TRUE(platform::homeFolder().ok());
    EXPECT_EQ(*platform::homeFolder(), fs::path("/some/home"));
  }
  for (std::optional<std::string> missing :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv env("HOME", missing);
    EXPECT_FALSE(platform::homeFolder().ok());
  }
}

TEST(PlatformPosix, AppDataFolderFollowsXdgThenHome) {
  ScopedEnv home("HOME", "/h");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(*platform::appDataFolder(), fs::path("/x/config"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(*platform::appDataFolder(), fs::path("/h/.config"));
}

TEST(PlatformPosix, CreateFoldersGivesNewFoldersTheMode) {
  TempFolder t;
  ASSERT_TRUE(platform::createFolders(t.path() / "a" / "b" / "c").ok());
  struct stat st {};
  ::stat((t.path() / "a").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(PlatformPosix, WriteWholeFileKeepsInodeAndMode) {
  TempFolder t;
  const fs::path f = t.path() / "f.txt";
  ASSERT_TRUE(platform::writeWholeFile(f, std::string(5000, 'x')).ok());
  struct stat before {};
  ::stat(f.c_str(), &before);
  EXPECT_EQ(before.st_mode & 0777, 0644u);
  ::chmod(f.c_str(), 0600);
  ASSERT_TRUE(platform::writeWholeFile(f, "short\n").ok());
  EXPECT_EQ(readFile(f), "short\n");
  struct stat after {};
  ::stat(f.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, not replaced";
  EXPECT_EQ(after.st_mode & 0777, 0600u);
}

TEST(PlatformPosix, StartHiddenRunsInASessionOfItsOwn) {
  auto p = platform::startHidden("/bin/sleep", {"30"});
  ASSERT_TRUE(p.ok());
  const auto pid = static_cast<pid_t>(p->id());
  // Its own session: the terminal's interrupt does not reach it.
  EXPECT_EQ(::getsid(pid), pid);
  platform::terminate(*p);
  EXPECT_FALSE(p->valid());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(PlatformPosix, NoExecutableSuffix) { EXPECT_EQ(platform::executableSuffix(), ""); }

TEST(PlatformPosix, StartHiddenReportsMissingProgram) {
  EXPECT_FALSE(platform::startHidden("/nonexistent/program", {}).ok());
}

}  // namespace
