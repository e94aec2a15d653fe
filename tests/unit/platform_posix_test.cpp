// The platform seam on POSIX: program path, home and configuration folders from the
// environment, permission bits, and a started program's session.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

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

// The end is gathered: the child is gone altogether and its id is the system's again.
TEST(PlatformPosix, WaitForEndGathersTheEnd) {
  auto p = platform::startHidden("/bin/true", {});
  ASSERT_TRUE(p.ok());
  const auto pid = static_cast<pid_t>(p->id());
  auto end = platform::waitForEnd(*p);
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(*end, platform::WaitEnd::Ended);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Resident pages of this process, in bytes.
long residentBytes() {
  long size = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(PlatformPosix, ReleaseFreeMemoryGivesFreedHeapPagesBack) {
  // 64 MiB in small blocks, all freed but the last, which holds the heap's top: glibc keeps the
  // freed pages below it resident until asked.
  constexpr int count = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks(count);
  for (auto& block : blocks) {
    block.reset(new char[1000]);
    std::memset(block.get(), 1, 1000);
  }
  for (int i = 0; i + 1 < count; ++i) blocks[i].reset();
  const long before = residentBytes();
  platform::releaseFreeMemory();
  const long after = residentBytes();
  EXPECT_GT(before - after, 32L << 20) << "resident before " << before << ", after " << after;
}
#endif

TEST(PlatformPosix, NoExecutableSuffix) { EXPECT_EQ(platform::executableSuffix(), ""); }

TEST(PlatformPosix, StartHiddenReportsMissingProgram) {
  EXPECT_FALSE(platform::startHidden("/nonexistent/program", {}).ok());
}

}  // namespace
