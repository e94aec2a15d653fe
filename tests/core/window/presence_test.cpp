// A window's presence: the hidden mark, and another start's request that comes before the window
// is made.
#include "shell/core/window/presence.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

// What happens before the window is made, step by step, and what its making then does.
struct Case {
  const char* name;
  std::vector<std::string> steps;   // "ask TOKEN", "hide", "show"
  std::optional<std::string> done;  // the request's token done at the making, if any
  bool hiddenAfter;
};

class BeforeTheWindowIsMade : public testing::TestWithParam<Case> {};

TEST_P(BeforeTheWindowIsMade, ItsMakingDoesTheRequestUnlessHiddenSince) {
  shell::core::Presence presence;
  for (const auto& step : GetParam().steps) {
    if (step.rfind("ask ", 0) == 0)
      EXPECT_TRUE(presence.keepUntilMade({step.substr(4), ""})) << step;
    else
      presence.setHiddenMark(step == "hide");
  }
  const auto made = presence.made();
  EXPECT_EQ(made ? std::optional<std::string>(made->token) : std::nullopt, GetParam().done);
  EXPECT_EQ(presence.hiddenMark(), GetParam().hiddenAfter);
  EXPECT_FALSE(presence.made()) << "done twice";
}

INSTANTIATE_TEST_SUITE_P(
    Presence, BeforeTheWindowIsMade,
    testing::Values(
        Case{"nothing", {}, std::nullopt, false}, Case{"asked", {"ask a"}, "a", false},
        Case{"asked twice: the latest tokens", {"ask a", "ask b"}, "b", false},
        Case{"hidden, then asked", {"hide", "ask a"}, "a", false},
        Case{"asked, then hidden", {"ask a", "hide"}, std::nullopt, true},
        Case{"asked, hidden, shown again", {"ask a", "hide", "show"}, std::nullopt, false},
        Case{"asked, hidden, asked again", {"ask a", "hide", "ask b"}, "b", false}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(Presence, OnceTheWindowIsMadeTheRequestIsTheCallersAndClearsTheHiddenMark) {
  shell::core::Presence presence;
  EXPECT_FALSE(presence.made());
  presence.setHiddenMark(true);
  EXPECT_FALSE(presence.keepUntilMade({"a", ""}));
  EXPECT_FALSE(presence.hiddenMark());
  EXPECT_FALSE(presence.made());
}

}  // namespace
