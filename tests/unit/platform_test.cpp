// The platform seam's behaviour that is the same on every system. What only POSIX or only
// Windows has is in platform_posix_test.cpp and win32/platform_win32_test.cpp.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

TEST(Platform, OwnProgramPathIsAnAbsolutePathToAnExistingFile) {
  auto self = platform::ownProgramPath();
  ASSERT_TRUE(self.ok());
  EXPECT_TRUE(self->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*self));
}

TEST(Platform, CreateFoldersMakesEveryParentAndAcceptsExisting) {
  TempFolder t;
  const fs::path deep = t.path() / "a" / "b" / "c";
  ASSERT_TRUE(platform::createFolders(deep).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(platform::createFolders(deep).ok());
  writeFile(t.path() / "file", "x");
  auto blocked = platform::createFolders(t.path() / "file" / "sub");
  EXPECT_FALSE(blocked.ok());
  EXPECT_FALSE(platform::createFolders(t.path() / "file").ok());
  EXPECT_EQ(readFile(t.path() / "file"), "x");
}

TEST(Platform, WriteWholeFileTruncatesInPlace) {
  TempFolder t;
  const fs::path f = t.path() / "f.txt";
  ASSERT_TRUE(platform::writeWholeFile(f, std::string(5000, 'x')).ok());
  EXPECT_EQ(readFile(f), std::string(5000, 'x'));
  ASSERT_TRUE(platform::writeWholeFile(f, "short\n").ok());
  EXPECT_EQ(readFile(f), "short\n");
  ASSERT_TRUE(platform::writeWholeFile(f, "").ok());
  EXPECT_EQ(fs::file_size(f), 0u);
  fs::create_directory(t.path() / "dir");
  EXPECT_FALSE(platform::writeWholeFile(t.path() / "dir", "x").ok());
}

TEST(Platform, StartHiddenAndTerminate) {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {"30"});
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_TRUE(p->valid());
  testsupport::ChildWatch child(p->id());
  platform::terminate(*p);
  EXPECT_FALSE(p->valid());
  EXPECT_TRUE(child.endedByForce());
  platform::terminate(*p);  // a second call does nothing
  EXPECT_FALSE(p->valid());
}

TEST(Platform, DroppingAProcessLeavesItRunning) {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {});
  ASSERT_TRUE(p.ok()) << p.error();
  const auto id = p->id();
  testsupport::ChildWatch child(id);
  {
    platform::Process moved(std::move(*p));
    EXPECT_FALSE(p->valid());
    platform::Process assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.valid());
    ASSERT_TRUE(assigned.valid());
    EXPECT_EQ(assigned.id(), id);
  }
  // Its Process is gone and it still runs: the test ends it by force through its own handle.
  EXPECT_TRUE(testsupport::endById(id));
  EXPECT_TRUE(child.endedByForce());
}

// Waits for the end of `process` on a thread of its own, as the host's watch does.
struct EndWait {
  explicit EndWait(platform::Process& process)
      : thread([this, &process] { end = platform::waitForEnd(process); }) {}
  platform::Result<platform::WaitEnd> join() {
    thread.join();
    return *end;
  }
  std::optional<platform::Result<platform::WaitEnd>> end;
  std::thread thread;
};

TEST(Platform, WaitForEndSeesAProcessEndByItself) {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {"exit-at-once"});
  ASSERT_TRUE(p.ok()) << p.error();
  auto end = platform::waitForEnd(*p);
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(*end, platform::WaitEnd::Ended);
  // Once gathered, the end is known at once; terminating then reaches nothing.
  end = platform::waitForEnd(*p);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, platform::WaitEnd::Ended);
  EXPECT_TRUE(p->valid());
  platform::terminate(*p);
  EXPECT_FALSE(p->valid());
}

TEST(Platform, WaitForEndSeesATerminationFromAnotherThread) {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {"60"});
  ASSERT_TRUE(p.ok()) << p.error();
  EndWait wait(*p);
  platform::terminate(*p);
  auto end = wait.join();
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(*end, platform::WaitEnd::Ended);
  platform::terminate(*p);  // after the end: nothing
}

TEST(Platform, WaitForEndSeesAnEndByAnotherProgram) {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {"60"});
  ASSERT_TRUE(p.ok()) << p.error();
  EndWait wait(*p);
  ASSERT_TRUE(testsupport::endById(p->id()));
  auto end = wait.join();
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(*end, platform::WaitEnd::Ended);
}

TEST(Platform, StopWaitingCallsTheWaitOffAndLeavesTheProcessRunning) {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {"60"});
  ASSERT_TRUE(p.ok()) << p.error();
  testsupport::ChildWatch child(p->id());
  EndWait wait(*p);
  platform::stopWaiting(*p);
  auto end = wait.join();
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(*end, platform::WaitEnd::CalledOff);
  EXPECT_TRUE(testsupport::isRunning(p->id()));
  // Called off for good: a later wait comes back at once.
  end = platform::waitForEnd(*p);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, platform::WaitEnd::CalledOff);
  platform::terminate(*p);
  EXPECT_TRUE(child.endedByForce());
}

TEST(Platform, WaitForEndWithoutAProcessIsAnError) {
  platform::Process none;
  EXPECT_FALSE(platform::waitForEnd(none).ok());
  platform::stopWaiting(none);
  platform::terminate(none);
}

TEST(Platform, StartHiddenReportsMissingProgram) {
  TempFolder t;
  EXPECT_FALSE(platform::startHidden(t.path() / "nonexistent" / "program", {}).ok());
}

// --- the rendezvous of a program's starts -----------------------------------------------------

// A rendezvous of the test's own: a key of its own, its folder in the test's temporary folder
// (XDG_RUNTIME_DIR is left out on POSIX, so the private folder is the one used).
struct RendezvousCase {
  RendezvousCase() : place{"rendezvous test " + t.path().string(), t.path() / "private"} {}
  testsupport::ScopedEnv noRuntimeFolder{"XDG_RUNTIME_DIR", std::nullopt};
  TempFolder t;
  platform::RendezvousPlace place;
};

// Another thread's claim: on Windows the claiming thread owns the mutex (and could take it
// again), on POSIX each claim opens the lock file anew; either way another claim fails.
std::optional<bool> claimedElsewhere(const platform::RendezvousPlace& place) {
  std::optional<bool> claimed;
  std::thread([&] {
    auto again = platform::claimRendezvous(place);
    if (again) claimed = again->has_value();
  }).join();
  return claimed;
}

TEST(PlatformRendezvous, OneHolderAnswersTheOthersAndLetsGoWhenDropped) {
  RendezvousCase c;
  // Nobody holds it: nobody takes a request.
  auto before = platform::askRendezvous(c.place, "show", std::chrono::milliseconds(500));
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(before->kind, platform::RendezvousReply::Kind::Absent);

  auto claimed = platform::claimRendezvous(c.place);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  ASSERT_TRUE(claimed->has_value());
  EXPECT_EQ(claimedElsewhere(c.place), std::optional<bool>(false));
  // Held, but not answering yet: absent to the askers.
  auto early = platform::askRendezvous(c.place, "show", std::chrono::milliseconds(500));
  ASSERT_TRUE(early.ok());
  EXPECT_EQ(early->kind, platform::RendezvousReply::Kind::Absent);

  std::vector<std::string> requests;
  ASSERT_TRUE((*claimed)->answer([&](const std::string& request) {
    requests.push_back(request);
    return 7;
  }));
  auto asked = platform::askRendezvous(c.place, "show token=a%20b", std::chrono::seconds(5));
  ASSERT_TRUE(asked.ok()) << asked.error();
  EXPECT_EQ(asked->kind, platform::RendezvousReply::Kind::Answered);
  EXPECT_EQ(asked->answer, 7);
  EXPECT_EQ(asked->holder, testsupport::currentProcessId());
  EXPECT_EQ(requests, std::vector<std::string>{"show token=a%20b"});

  // Another key is another rendezvous.
  platform::RendezvousPlace other = c.place;
  other.key += " other";
  EXPECT_EQ(claimedElsewhere(other), std::optional<bool>(true));

  claimed->reset();
  EXPECT_EQ(claimedElsewhere(c.place), std::optional<bool>(true));
}

TEST(PlatformRendezvous, AHolderThatTakesTooLongIsSilent) {
  RendezvousCase c;
  auto claimed = platform::claimRendezvous(c.place);
  ASSERT_TRUE(claimed.ok() && claimed->has_value());
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_TRUE((*claimed)->answer([released](const std::string&) {
    released.wait();
    return 1;
  }));
  const auto start = std::chrono::steady_clock::now();
  auto asked = platform::askRendezvous(c.place, "show", std::chrono::milliseconds(300));
  const auto waited = std::chrono::steady_clock::now() - start;
  release.set_value();
  ASSERT_TRUE(asked.ok()) << asked.error();
  EXPECT_EQ(asked->kind, platform::RendezvousReply::Kind::Silent);
  EXPECT_EQ(asked->holder, testsupport::currentProcessId());
  EXPECT_GE(waited, std::chrono::milliseconds(250));
}

}  // namespace
