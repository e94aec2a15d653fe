#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host/window_service.h"

namespace {

// A window that keeps its state in plain fields, and an application that runs handed-over
// work at once and counts quits: enough to watch what the service asks of the shell.
struct FakeWindow : shell::Window {
  bool alive = true, minimised = false, maximised = false, visible = true, focused = false;
  std::atomic<bool> hiddenMark{false};
  int minimiseCalls = 0;
  bool exists() const override { return alive; }
  bool isMinimised() const override { return minimised; }
  bool isMaximised() const override { return maximised; }
  void minimise() override {
    ++minimiseCalls;
    minimised = true;
  }
  void maximise() override { maximised = true; }
  void restore() override { maximised = false; }
  void focusView() override { focused = true; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void setHiddenMark(bool h) override { hiddenMark = h; }
};

struct FakeApp : shell::Application {
  std::atomic<int> quits{0};
  std::atomic<int> dispatched{0};
  std::mutex uiThread;
  std::shared_ptr<shell::Window> describeWindow(const shell::WindowSettings&) override {
    return nullptr;
  }
  void describeTray(const shell::TraySettings&) override {}
  platform::Status run() override { return {}; }
  void quit() override { ++quits; }
  void dispatch(const std::function<void()>& work) override {
    std::lock_guard lock(uiThread);
    ++dispatched;
    work();
  }
};

std::optional<platform::Process> startSleeper() {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {"60"});
  if (!p) return std::nullopt;
  return std::move(*p);
}

// A service without an agent, on the fake application, and one window of it.
class WindowServiceCalls : public testing::Test {
 protected:
  WindowServiceCalls() { service.app = &app; }
  FakeApp app;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  host::WindowService service{std::nullopt};
};

TEST_F(WindowServiceCalls, MinimiseOnlyWhenNotMinimised) {
  service.Minimise({window});
  service.Minimise({window});
  EXPECT_TRUE(window->minimised);
  EXPECT_EQ(window->minimiseCalls, 1);
}

TEST_F(WindowServiceCalls, ToggleMaximiseTwiceGoesBackAndFocusesTheView) {
  service.ToggleMaximise({window});
  EXPECT_TRUE(window->maximised);
  EXPECT_TRUE(window->focused);
  service.ToggleMaximise({window});
  EXPECT_FALSE(window->maximised);
}

TEST_F(WindowServiceCalls, HideMarksBeforeHiding) {
  service.Hide({window});
  EXPECT_TRUE(window->hiddenMark);
  EXPECT_FALSE(window->visible);
}

TEST(WindowService, GoneOrMissingWindowIsLeftAlone) {
  FakeApp app;
  auto gone = std::make_shared<FakeWindow>();
  gone->alive = false;
  host::WindowService service(std::nullopt);
  service.app = &app;
  service.Minimise({gone});
  service.ToggleMaximise({gone});
  service.Minimise({nullptr});
  service.ToggleMaximise({nullptr});
  service.Hide({nullptr});
  EXPECT_EQ(gone->minimiseCalls, 0);
  EXPECT_FALSE(gone->maximised);
  EXPECT_EQ(app.quits, 0);
}

TEST(WindowService, CloseTerminatesTheAgentThenQuits) {
  FakeApp app;
  auto agent = startSleeper();
  ASSERT_TRUE(agent);
  testsupport::ChildWatch child(agent->id());
  host::WindowService service(std::move(agent));
  service.app = &app;
  service.Close();
  EXPECT_TRUE(child.endedByForce());
  EXPECT_EQ(service.agentProcess.load(), nullptr);
  EXPECT_EQ(app.quits, 1);
}

TEST(WindowService, CloseWithoutAgentOnlyQuits) {
  FakeApp app;
  host::WindowService service(std::nullopt);
  service.app = &app;
  service.Close();
  EXPECT_EQ(app.quits, 1);
}

TEST(WindowService, CloseBeforeTheApplicationExistsOnlyTerminates) {
  auto agent = startSleeper();
  ASSERT_TRUE(agent);
  testsupport::ChildWatch child(agent->id());
  host::WindowService service(std::move(agent));
  service.Close();
  EXPECT_TRUE(child.endedByForce());
}

// Close from many threads at once: the handle is taken out exactly once (a second take would
// terminate a stale pid and free the handle twice), and every caller asks for the quit.
TEST(WindowService, ConcurrentCloseTakesTheAgentOnce) {
  for (int round = 0; round < 20; ++round) {
    FakeApp app;
    auto agent = startSleeper();
    ASSERT_TRUE(agent);
    testsupport::ChildWatch child(agent->id());
    host::WindowService service(std::move(agent));
    service.app = &app;
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
      callers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        service.Close();
      });
    go = true;
    for (auto& t : callers) t.join();
    EXPECT_TRUE(child.endedByForce());
    EXPECT_EQ(app.quits, 8);
    EXPECT_EQ(service.agentProcess.load(), nullptr);
  }
}

TEST(WindowService, PublishesExactlyItsFourOperations) {
  host::WindowService service(std::nullopt);
  const shell::Service published = service.published();
  EXPECT_EQ(published.typeName, "WindowService");
  std::vector<std::string> names;
  for (const auto& [name, op] : published.operations) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Close", "Hide", "Minimise", "ToggleMaximise"}));
}

}  // namespace
