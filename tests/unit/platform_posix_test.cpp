// The platform seam on POSIX: program path, home and configuration folders from the
// environment, permission bits, a started program's session, and the end of a child whose id
// the system has given to another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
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

// In a PID namespace of its own (pid 1 there): a child ends and waitForEnd gathers its end, then
// the system is told to give the next process that child's id, and the next child gets it.
// terminate on the first Process must not reach the second. What went wrong, or "" when
// nothing did.
std::string terminateAfterTheIdWasTakenOver() {
  auto first = platform::startHidden("/bin/true", {});
  if (!first) return "cannot start /bin/true: " + first.error();
  const auto firstId = first->id();
  auto end = platform::waitForEnd(*first);
  if (!end || *end != platform::WaitEnd::Ended) return "the first child's end was not gathered";
  // The id last given out: the next process gets the one after it.
  const std::string last = std::to_string(firstId - 1);
  const int sysctl = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (sysctl < 0 || ::write(sysctl, last.data(), last.size()) != ssize_t(last.size()))
    return std::string("skip: cannot write /proc/sys/kernel/ns_last_pid: ") + std::strerror(errno);
  ::close(sysctl);
  auto second = platform::startHidden("/bin/sleep", {"0.3"});
  if (!second) return "cannot start /bin/sleep: " + second.error();
  const auto secondId = static_cast<pid_t>(second->id());
  if (secondId != firstId)
    return "the system gave the second child id " + std::to_string(secondId) + ", not " +
           std::to_string(firstId);
  platform::terminate(*first);
  int status = 0;
  if (::waitpid(secondId, &status, 0) != secondId) return "the second child was not there";
  if (WIFSIGNALED(status))
    return "the second child, which took over the first one's id, was ended by signal " +
           std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the second child failed";
  return "";
}

TEST(PlatformPosix, TerminateNeverReachesAProcessThatTookOverAGatheredChildsId) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a PID namespace of its own";
  int said[2];
  ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
  const pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    // The first child after unshare is pid 1 of the new namespace, and the parent of all the
    // scenario's processes.
    ::close(said[0]);
    std::string result = "skip: cannot make a PID namespace";
    if (::unshare(CLONE_NEWPID) == 0) {
      const pid_t inner = ::fork();
      if (inner == 0) {
        result = terminateAfterTheIdWasTakenOver();
        (void)!::write(said[1], result.data(), result.size());
        ::_exit(0);
      }
      int status = 0;
      if (inner > 0 && ::waitpid(inner, &status, 0) == inner && WIFEXITED(status)) ::_exit(0);
      result = "the namespace's first process did not end by itself";
    }
    (void)!::write(said[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(said[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.append(buffer, size_t(n));
  }
  ::close(said[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(outer, &status, 0), outer);
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "");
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

// The rendezvous's folder: $XDG_RUNTIME_DIR where set, else the private folder, made 0700; a
// holder that was killed leaves its files, and the next claim takes it over; a folder whose path
// is too long for a socket's address is reached all the same.
TEST(PlatformPosix, RendezvousOfAKilledHolderIsTakenOverWhereverItsFolderIs) {
  TempFolder t;
  const fs::path runtime = t.path() / "runtime";
  fs::create_directory(runtime);
  const fs::path deep = t.path() / std::string(60, 'd') / std::string(60, 'e') / "private";
  struct Where {
    std::optional<std::string> runtimeFolder;
    fs::path files;
  };
  for (const Where& where : {Where{runtime.string(), runtime}, Where{std::nullopt, deep}}) {
    ScopedEnv env("XDG_RUNTIME_DIR", where.runtimeFolder);
    const platform::RendezvousPlace place{"killed holder " + where.files.string(), deep};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      auto claimed = platform::claimRendezvous(place);
      const char held = claimed && *claimed ? 'y' : 'n';
      if (held == 'y') (void)(*claimed)->answer([](const std::string&) { return 1; });
      (void)::write(ready[1], &held, 1);
      ::pause();
      ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(held, 'y') << where.files;
    auto asked = platform::askRendezvous(place, "show", std::chrono::seconds(5));
    ASSERT_TRUE(asked.ok()) << asked.error();
    EXPECT_EQ(asked->kind, platform::RendezvousReply::Kind::Answered) << where.files;
    EXPECT_EQ(asked->holder, holder);
    auto whileHeld = platform::claimRendezvous(place);
    ASSERT_TRUE(whileHeld.ok()) << whileHeld.error();
    EXPECT_FALSE(whileHeld->has_value());

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(where.files))
      left.push_back(entry.path().extension().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".lock", ".socket"})) << where.files;
    if (!where.runtimeFolder) {
      struct stat st {};
      ASSERT_EQ(::stat(deep.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    auto after = platform::claimRendezvous(place);
    ASSERT_TRUE(after.ok()) << after.error();
    ASSERT_TRUE(after->has_value()) << "the killed holder's files stood in the way";
    ASSERT_TRUE((*after)->answer([](const std::string&) { return 2; }));
    auto answered = platform::askRendezvous(place, "show", std::chrono::seconds(5));
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered->answer, 2);
    EXPECT_EQ(answered->holder, ::getpid());
  }
}

}  // namespace
