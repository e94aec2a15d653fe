// One host per web profile: what a start decides at the profile's rendezvous, against a
// rendezvous that the test plays (what the platform's does with real processes is in
// platform_test.cpp, and the whole host's in tests/e2e/test_second_start.py); the requests as
// they travel; and the host's answers before, while and after its window is there.
#include "host/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = platform::RendezvousReply::Kind;
using Role = host::StartRole::Kind;

// One turn of the rendezvous: whether a claim then takes it, else what the holder replies.
struct Turn {
  bool claims = false;
  Kind reply = Kind::Absent;
  int answer = 0;
};
Turn claims() { return {true}; }
Turn replies(Kind kind, int answer = 0) { return {false, kind, answer}; }
Turn answers(host::StartAnswer answer) { return {false, Kind::Answered, static_cast<int>(answer)}; }

struct Case {
  const char* name;
  std::vector<Turn> turns;  // the last one stands for all that follow
  Role role;
  int asks;  // how many times the start asked
};

class SettleStart : public testing::TestWithParam<Case> {};

TEST_P(SettleStart, TakesTheRendezvousOrHandsOverWithinItsPatience) {
  const Case& c = GetParam();
  std::deque<Turn> turns(c.turns.begin(), c.turns.end());
  auto turn = [&] {
    Turn t = turns.front();
    if (turns.size() > 1) turns.pop_front();
    return t;
  };
  auto clock = std::chrono::steady_clock::time_point();
  Turn current;
  int asks = 0;
  std::vector<std::string> requests;
  host::RendezvousSeam seam;
  seam.now = [&] { return clock; };
  seam.pause = [&](std::chrono::milliseconds pause) { clock += pause; };
  seam.claim = [&]() -> platform::Result<std::optional<platform::Rendezvous>> {
    current = turn();
    if (current.claims) return std::optional<platform::Rendezvous>(platform::Rendezvous());
    return std::optional<platform::Rendezvous>();
  };
  seam.ask = [&](std::string_view request,
                 std::chrono::milliseconds budget) -> platform::Result<platform::RendezvousReply> {
    ++asks;
    requests.emplace_back(request);
    EXPECT_GT(budget.count(), 0);
    // A silent holder keeps the asker for all of its budget.
    if (current.reply == Kind::Silent) clock += budget;
    return platform::RendezvousReply{current.reply, current.answer, 42};
  };
  const host::StartRole role = host::settleStart(seam, {"the token", "id_TIME7"}, 5000ms);
  EXPECT_EQ(role.kind, c.role) << role.why;
  EXPECT_EQ(asks, c.asks);
  for (const auto& request : requests)
    EXPECT_EQ(request, "show token=the%20token startup-id=id_TIME7");
  EXPECT_EQ(role.rendezvous.has_value(), c.role == Role::Host);
  if (c.role == Role::Stuck) {
    EXPECT_NE(role.why.find("(process 42)"), std::string::npos) << role.why;
    EXPECT_NE(role.why.find("did not answer within 5 s"), std::string::npos) << role.why;
    EXPECT_LE(clock - std::chrono::steady_clock::time_point(), 5050ms) << "waited too long";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Host, SettleStart,
    testing::Values(
        Case{"nobody_holds_it", {claims()}, Role::Host, 0},
        Case{"the_host_shows_its_window", {answers(host::StartAnswer::Shown)}, Role::HandedOver, 1},
        Case{"the_host_keeps_the_request_for_its_window",
             {answers(host::StartAnswer::Kept)},
             Role::HandedOver,
             1},
        Case{"a_host_of_another_version",
             {answers(host::StartAnswer::NotUnderstood)},
             Role::HandedOver,
             1},
        Case{"the_host_takes_requests_only_later",
             {replies(Kind::Absent), replies(Kind::Absent), answers(host::StartAnswer::Shown)},
             Role::HandedOver,
             3},
        Case{"the_host_is_ending", {answers(host::StartAnswer::Ending), claims()}, Role::Host, 1},
        Case{"the_host_went_with_the_request", {replies(Kind::Dropped), claims()}, Role::Host, 1},
        Case{"the_host_does_not_answer", {replies(Kind::Silent)}, Role::Stuck, 1},
        // Asked every 50 ms for 5 s.
        Case{"the_holder_never_takes_requests", {replies(Kind::Absent)}, Role::Stuck, 100}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SettleStart, ARendezvousThatCannotBeHadLeavesTheStartAloneAndAnUnreachableHostStuck) {
  host::RendezvousSeam seam;
  seam.pause = [](std::chrono::milliseconds) {};
  seam.claim = []() -> platform::Result<std::optional<platform::Rendezvous>> {
    return platform::Error{"no folder"};
  };
  const auto alone = host::settleStart(seam, {});
  EXPECT_EQ(alone.kind, Role::Alone);
  EXPECT_EQ(alone.why, "no folder");

  seam.claim = []() -> platform::Result<std::optional<platform::Rendezvous>> {
    return std::optional<platform::Rendezvous>();
  };
  seam.ask = [](std::string_view,
                std::chrono::milliseconds) -> platform::Result<platform::RendezvousReply> {
    return platform::Error{"no socket"};
  };
  const auto stuck = host::settleStart(seam, {});
  EXPECT_EQ(stuck.kind, Role::Stuck);
  EXPECT_NE(stuck.why.find("no socket"), std::string::npos) << stuck.why;
}

TEST(StartRequest, TokensTravelWhateverTheyHold) {
  const std::vector<shell::Activation> cases = {
      {"", ""},
      {"token", ""},
      {"", "launcher-1-host-morvex-0_TIME12345"},
      {"a b%c\nd\te", "é 墨 \x01"},
  };
  for (const auto& activation : cases) {
    const std::string text = host::requestText(activation);
    EXPECT_EQ(text.find_first_of("\n\r"), std::string::npos) << text;
    const auto back = host::parseRequest(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->token, activation.token) << text;
    EXPECT_EQ(back->startupId, activation.startupId) << text;
  }
  EXPECT_EQ(host::requestText({"", ""}), "show");
  // A later version's fields are left alone; what is not a request is refused.
  const auto later = host::parseRequest("show token=t colour=blue");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->token, "t");
  for (const char* refused : {"", "hide", "show token", "show token=%4", "show token=%zz"})
    EXPECT_FALSE(host::parseRequest(refused)) << refused;
}

// What the host's present() was asked, and what it gives.
struct PresentingApp : shell::Application {
  std::vector<std::string> presented;
  shell::Presented gives = shell::Presented::Shown;
  std::shared_ptr<shell::Window> describeWindow(const shell::WindowSettings&) override {
    return nullptr;
  }
  void describeTray(const shell::TraySettings&) override {}
  platform::Status run() override { return {}; }
  void quit() override {}
  void dispatch(const std::function<void()>& work) override { work(); }
  shell::Presented present(const std::shared_ptr<shell::Window>&,
                           const shell::Activation& activation) override {
    presented.push_back(activation.token);
    return gives;
  }
};

TEST(OtherStarts, ARequestBeforeTheWindowWaitsForItThenTheApplicationAnswers) {
  host::OtherStarts starts(std::nullopt);
  EXPECT_EQ(starts.answer("show token=first"), host::StartAnswer::Kept);
  EXPECT_EQ(starts.answer("show token=second"), host::StartAnswer::Kept);
  EXPECT_EQ(starts.answer("nonsense"), host::StartAnswer::NotUnderstood);
  PresentingApp app;
  {
    auto attached = starts.attach(app, nullptr);
    // The latest request of those that came early.
    EXPECT_EQ(app.presented, std::vector<std::string>{"second"});
    EXPECT_EQ(starts.answer("show token=third"), host::StartAnswer::Shown);
    app.gives = shell::Presented::Kept;
    EXPECT_EQ(starts.answer("show"), host::StartAnswer::Kept);
    app.gives = shell::Presented::Ending;
    EXPECT_EQ(starts.answer("show"), host::StartAnswer::Ending);
  }
  // Once the application is let go, nothing reaches it.
  app.gives = shell::Presented::Shown;
  EXPECT_EQ(starts.answer("show token=late"), host::StartAnswer::Ending);
  EXPECT_EQ(app.presented, (std::vector<std::string>{"second", "third", "", ""}));
}

}  // namespace
