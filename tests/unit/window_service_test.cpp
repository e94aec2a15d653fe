#include "host/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/keeper_notes.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;

// A window that keeps its state in plain fields, and an application that runs handed-over
// work at once and counts quits: enough to watch what the service asks of the shell. Each
// fake writes down, when it is called, the state that the call must find.
struct FakeWindow : shell::Window {
  bool alive = true, minimised = false, maximised = false, visible = true, focused = false;
  std::atomic<bool> hiddenMark{false};
  int minimiseCalls = 0;
  std::optional<bool> markWhenHidden, markWhenShown;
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
  void show() override {
    markWhenShown = hiddenMark.load();
    visible = true;
  }
  void hide() override {
    markWhenHidden = hiddenMark.load();
    visible = false;
  }
  void setHiddenMark(bool h) override { hiddenMark = h; }
};

struct FakeApp : shell::Application {
  std::atomic<int> quits{0};
  std::function<void()> onQuit = [] {};
  std::mutex uiThread;
  std::shared_ptr<shell::Window> describeWindow(const shell::WindowSettings&) override {
    return nullptr;
  }
  void describeTray(const shell::TraySettings&) override {}
  platform::Status run() override { return {}; }
  void quit() override {
    ++quits;
    onQuit();
  }
  void dispatch(const std::function<void()>& work) override {
    std::lock_guard lock(uiThread);
    work();
  }
  shell::Presented present(const std::shared_ptr<shell::Window>&,
                           const shell::Activation&) override {
    return shell::Presented::Ending;
  }
};

std::optional<platform::Process> startSleeper() {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {"60"});
  if (!p) return std::nullopt;
  return std::move(*p);
}

// A service without an agent, attached to the fake application, and one window of it.
class WindowServiceCalls : public testing::Test {
 protected:
  WindowServiceCalls() { service.attach(app); }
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

// The mark is what keeps a window hidden whose first page load ends later: it must be set
// before the window goes, and cleared before it comes back.
TEST_F(WindowServiceCalls, HideMarksBeforeHiding) {
  service.Hide({window});
  EXPECT_EQ(window->markWhenHidden, std::optional<bool>(true));
  EXPECT_FALSE(window->visible);
}

TEST_F(WindowServiceCalls, ShowClearsTheMarkBeforeShowing) {
  service.Hide({window});
  service.Show({window});
  EXPECT_EQ(window->markWhenShown, std::optional<bool>(false));
  EXPECT_TRUE(window->visible);
}

TEST(WindowService, GoneOrMissingWindowIsLeftAlone) {
  FakeApp app;
  auto gone = std::make_shared<FakeWindow>();
  gone->alive = false;
  host::WindowService service(std::nullopt);
  service.attach(app);
  service.Minimise({gone});
  service.ToggleMaximise({gone});
  for (auto op : {&host::WindowService::Minimise, &host::WindowService::ToggleMaximise,
                  &host::WindowService::Hide, &host::WindowService::Show})
    (service.*op)({nullptr});
  EXPECT_EQ(gone->minimiseCalls, 0);
  EXPECT_FALSE(gone->maximised);
  EXPECT_EQ(app.quits, 0);
}

TEST(WindowService, WindowOperationsBeforeAttachDoNothing) {
  auto window = std::make_shared<FakeWindow>();
  host::WindowService service(std::nullopt);
  service.Minimise({window});
  service.ToggleMaximise({window});
  service.Hide({window});
  EXPECT_FALSE(window->minimised);
  EXPECT_FALSE(window->maximised);
  EXPECT_FALSE(window->hiddenMark);
  EXPECT_TRUE(window->visible);
  service.Close();  // no application to quit, no agent to end: nothing to see, nothing fails
}

TEST(WindowService, CloseTerminatesTheAgentThenQuits) {
  FakeApp app;
  auto agent = startSleeper();
  ASSERT_TRUE(agent);
  testsupport::ChildWatch child(agent->id());
  std::vector<int> quitsAtTermination;
  host::WindowService service(std::move(agent), [&](platform::Process& p) {
    quitsAtTermination.push_back(app.quits);
    platform::terminate(p);
  });
  service.attach(app);
  service.Close();
  EXPECT_TRUE(child.endedByForce());
  EXPECT_EQ(quitsAtTermination, std::vector<int>{0});
  EXPECT_EQ(app.quits, 1);
  // The handle is gone with the first Close: a second one only quits.
  service.Close();
  EXPECT_EQ(quitsAtTermination, std::vector<int>{0});
  EXPECT_EQ(app.quits, 2);
}

TEST(WindowService, CloseWithoutAgentOnlyQuits) {
  FakeApp app;
  host::WindowService service(std::nullopt);
  service.attach(app);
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

// The first Close's termination is held until a second Close has taken its turn at the handle
// (it then reaches either the termination or the quit). A take-out that leaves the handle in
// its place until the termination is done lets the second Close find it and end it again;
// one indivisible take-out leaves it nothing. No real process: the termination is a stand-in.
TEST(WindowService, SecondCloseDuringTheFirstOnesTerminationFindsNoAgent) {
  FakeApp app;
  std::mutex m;
  std::condition_variable changed;
  int terminations = 0, quits = 0;
  app.onQuit = [&] {
    std::lock_guard lock(m);
    ++quits;
    changed.notify_all();
  };
  host::WindowService service(platform::Process{}, [&](platform::Process&) {
    std::unique_lock lock(m);
    ++terminations;
    changed.notify_all();
    if (terminations == 1)
      changed.wait_for(lock, 10s, [&] { return terminations > 1 || quits > 0; });
  });
  service.attach(app);

  std::thread first([&] { service.Close(); });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return terminations == 1; }));
  }
  service.Close();
  first.join();
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(quits, 2);
}

// Close from many threads at once, on a real agent process: it is ended once, and every
// caller asks for the quit.
TEST(WindowService, ConcurrentCloseTakesTheAgentOnce) {
  for (int round = 0; round < 20; ++round) {
    FakeApp app;
    auto agent = startSleeper();
    ASSERT_TRUE(agent);
    testsupport::ChildWatch child(agent->id());
    std::atomic<int> terminations{0};
    host::WindowService service(std::move(agent), [&](platform::Process& p) {
      ++terminations;
      platform::terminate(p);
    });
    service.attach(app);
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
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(app.quits, 8);
  }
}

// Close while the agent that ended waits out its pause: the pause ends there, no agent is
// started, and there is none to end. The schedule's stand-in notes the end before the keeper
// pauses under its lock, which Close takes in turn: Close lands in the pause.
TEST(WindowService, CloseDuringAPauseStartsNoAgent) {
  FakeApp app;
  testsupport::Notes notes;
  auto agent = testsupport::startFakeAgent();
  ASSERT_TRUE(agent);
  const auto agentId = agent->id();
  auto service = std::make_unique<host::WindowService>(std::move(agent),
                                                       testsupport::notedRestarts(notes, {30s}),
                                                       testsupport::notingTermination(notes));
  service->attach(app);
  ASSERT_TRUE(testsupport::endById(agentId));
  ASSERT_TRUE(notes.waitUntil([&] { return notes.ends.size() == 1; }));

  const auto closing = std::chrono::steady_clock::now();
  service->Close();
  service.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 20s) << "the pause held Close back";
  EXPECT_EQ(app.quits, 1);
  EXPECT_TRUE(notes.started.empty());
  EXPECT_TRUE(notes.terminated.empty());
}

// Close while the launcher starts the agent again: Close does not wait for it, and the agent
// that the start brings is ended once, before the service is gone. The launcher's stand-in
// holds the start until Close has returned.
TEST(WindowService, CloseDuringARestartEndsTheAgentItBrings) {
  FakeApp app;
  testsupport::Notes notes;
  bool launching = false, released = false;
  auto restarts = testsupport::notedRestarts(notes, {0ms});
  restarts.launch = [&, launch = restarts.launch] {
    {
      std::unique_lock lock(notes.m);
      launching = true;
      notes.changed.notify_all();
      notes.changed.wait(lock, [&] { return released; });
    }
    return launch();
  };
  auto agent = testsupport::startFakeAgent();
  ASSERT_TRUE(agent);
  const auto agentId = agent->id();
  auto service = std::make_unique<host::WindowService>(std::move(agent), std::move(restarts),
                                                       testsupport::notingTermination(notes));
  service->attach(app);
  ASSERT_TRUE(testsupport::endById(agentId));
  ASSERT_TRUE(notes.waitUntil([&] { return launching; }));

  service->Close();
  EXPECT_EQ(app.quits, 1);
  notes.note([&] {
    EXPECT_TRUE(notes.terminated.empty());
    released = true;
  });
  service.reset();
  ASSERT_EQ(notes.started.size(), 1u);
  EXPECT_EQ(notes.terminated, notes.started);
  EXPECT_TRUE(testsupport::endsWithin(notes.started[0]));
}

// Close from several threads while the agents end by themselves and are started again: every
// agent that was started is ended, none twice, and none is started after the last Close.
TEST(WindowService, CloseRacingRestartsLeavesNoAgentRunning) {
  for (int round = 0; round < 10; ++round) {
    FakeApp app;
    testsupport::Notes notes;
    auto agent = testsupport::startFakeAgent();
    ASSERT_TRUE(agent);
    std::vector<std::int64_t> all{agent->id()};
    auto service = std::make_unique<host::WindowService>(std::move(agent),
                                                         testsupport::notedRestarts(notes, {0ms}),
                                                         testsupport::notingTermination(notes));
    service->attach(app);
    // The first agent ends, then a few of those started again, while Close comes from two
    // threads.
    bool closed = false;
    std::thread ender([&] {
      testsupport::endById(all[0]);
      for (std::size_t ended = 0; ended < static_cast<std::size_t>(round % 4); ++ended) {
        std::int64_t next = -1;
        notes.waitUntil([&] { return notes.started.size() > ended || closed; });
        notes.note([&] { next = notes.started.size() > ended ? notes.started[ended] : -1; });
        if (next <= 0) return;
        testsupport::endById(next);
      }
    });
    std::thread closer([&] { service->Close(); });
    service->Close();
    closer.join();
    notes.note([&] { closed = true; });
    ender.join();
    service.reset();
    all.insert(all.end(), notes.started.begin(), notes.started.end());
    for (auto id : all) EXPECT_TRUE(testsupport::endsWithin(id)) << "agent " << id << " still runs";
    std::vector<std::int64_t> terminated = notes.terminated;
    std::sort(terminated.begin(), terminated.end());
    EXPECT_EQ(std::adjacent_find(terminated.begin(), terminated.end()), terminated.end())
        << "an agent was ended twice";
    EXPECT_EQ(app.quits, 2);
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
