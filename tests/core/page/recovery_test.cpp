// A window's page coming back by itself, without an engine: the core's recovery fed with a
// shell's events in the order an engine gives them, and the actions it answers with; and its
// parts (the crash budget, the requests that tell a form's page, the retry's pauses).
#include "shell/core/page/recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shell::core::LoadOutcome;
using shell::core::NavigationStep;
using shell::core::PageRecovery;
using shell::core::RecoveryAction;
using shell::core::RecoveryActions;
using Actions = RecoveryActions;

const std::string kStart = "https://morvex.cn/";
const std::string kTasks = "https://morvex.cn/tasks";
const std::string kForm = "https://morvex.cn/apply";

RecoveryAction reload() { return {RecoveryAction::Reload}; }
RecoveryAction load(const std::string& address) { return {RecoveryAction::Load, address}; }
RecoveryAction arm(std::chrono::milliseconds pause) {
  return {RecoveryAction::ArmPause, {}, pause};
}
RecoveryAction cancel() { return {RecoveryAction::CancelPause}; }
RecoveryAction recover() { return {RecoveryAction::Recover}; }
RecoveryAction reached(const std::string& address) {
  return {RecoveryAction::SiteReached, address};
}
RecoveryAction grown(const std::string& address) { return {RecoveryAction::SiteGrown, address}; }

const LoadOutcome kLoaded{LoadOutcome::Succeeded};
const LoadOutcome kNobodyAnswered{LoadOutcome::Failed, true, 0};
LoadOutcome answered(int status) { return {LoadOutcome::Failed, false, status}; }

}  // namespace

namespace shell::core {

void PrintTo(const RecoveryAction& a, std::ostream* os) {
  const char* names[] = {"Reload",  "Load",    "ArmPause", "CancelPause",
                         "Recover", "Reached", "SiteGrown"};
  *os << names[a.kind];
  if (!a.address.empty()) *os << " " << a.address;
  if (a.kind == RecoveryAction::ArmPause) *os << " " << a.pause.count() << " ms";
}

}  // namespace shell::core

namespace {

// A page as a shell feeds it: its loads start, the start page's succeeds.
class Recovery : public testing::Test {
 protected:
  explicit Recovery(shell::core::RecoverySettings settings = {}) : page_(kStart, settings) {}

  // The first load, through to its success.
  void startLoaded() {
    ASSERT_EQ(page_.start(), Actions{load(kStart)});
    page_.documentRequested(kStart, "GET");
    page_.navigationRequested(kStart, NavigationStep::First);
    page_.loadStarted(kStart);
    page_.loadFinished(kStart, kLoaded);
    ASSERT_EQ(page_.watched(), "");
  }
  // The page's own load of `address` by `method` (a link, a form), through to its success.
  void pageLoads(const std::string& address, const char* method) {
    page_.documentRequested(address, method);
    page_.navigationRequested(address, NavigationStep::First);
    page_.loadStarted(address);
    page_.loadFinished(address, kLoaded);
  }

  PageRecovery page_;
  const PageRecovery::Clock::time_point t0_ = PageRecovery::Clock::time_point() + 1h;
};

// --- where the start page leads ----------------------------------------------------------------

TEST_F(Recovery, TheStartAddressRedirectsArePartOfTheServicesSite) {
  EXPECT_EQ(page_.start(), Actions{load(kStart)});
  EXPECT_EQ(page_.navigationRequested(kStart, NavigationStep::First), Actions{reached(kStart)});
  EXPECT_EQ(page_.loadStarted(kStart), Actions{});
  // http to https, then the bare domain to www: each hop counts while the load goes on.
  EXPECT_EQ(
      page_.navigationRequested("https://login.elsewhere.cn/", NavigationStep::ServerRedirect),
      Actions{reached("https://login.elsewhere.cn/")});
  EXPECT_EQ(page_.navigationRequested("https://www.morvex.com/", NavigationStep::ServerRedirect),
            Actions{reached("https://www.morvex.com/")});
  // Only where it ended stays.
  EXPECT_EQ(page_.loadFinished("https://www.morvex.com/", kLoaded),
            (Actions{grown("https://www.morvex.com/"), reached("")}));
  // Later navigations of the page, and their redirects, are not the start address.
  EXPECT_EQ(page_.navigationRequested("https://www.morvex.com/go", NavigationStep::First),
            Actions{});
  EXPECT_EQ(page_.navigationRequested("https://other.cn/", NavigationStep::ServerRedirect),
            Actions{});
  EXPECT_EQ(page_.loadFinished("https://other.cn/", kLoaded), Actions{});
  // Every load of the start address counts, also one the page or a retry asks for.
  EXPECT_EQ(page_.navigationRequested(kStart, NavigationStep::First), Actions{reached(kStart)});
  EXPECT_EQ(page_.navigationRequested("https://www.morvex.cn/", NavigationStep::ServerRedirect),
            Actions{reached("https://www.morvex.cn/")});
  // Another navigation ends the load followed.
  EXPECT_EQ(page_.navigationRequested(kTasks, NavigationStep::First),
            (Actions{grown("https://www.morvex.cn/"), reached("")}));
}

TEST_F(Recovery, APageThatMovesItselfElsewhereIsNoRedirect) {
  page_.start();
  page_.navigationRequested(kStart, NavigationStep::First);
  EXPECT_EQ(page_.navigationRequested("https://other.cn/", NavigationStep::PageMove),
            (Actions{grown(kStart), reached("")}));
  // Nor does a page's move to the start address count as a load of it.
  EXPECT_EQ(page_.navigationRequested(kStart, NavigationStep::PageMove), Actions{});
  EXPECT_EQ(page_.navigationRequested("https://a.cn/", NavigationStep::ServerRedirect), Actions{});
}

// --- crashes -----------------------------------------------------------------------------------

TEST_F(Recovery, ACrashedPageComesBackWithoutItsForm) {
  startLoaded();
  pageLoads(kTasks, "GET");
  // A page a plain request brought is reloaded; the engine is ready for it when it says so.
  EXPECT_EQ(page_.pageProcessEnded(kTasks, true, t0_), Actions{recover()});
  EXPECT_EQ(page_.recover(kTasks), Actions{reload()});
  page_.loadStarted(kTasks);
  page_.loadFinished(kTasks, kLoaded);

  // A form's page is loaded afresh, without its body.
  pageLoads(kForm, "POST");
  EXPECT_EQ(page_.pageProcessEnded(kForm, true, t0_ + 1s), Actions{recover()});
  EXPECT_EQ(page_.recover(kForm), Actions{load(kForm)});
  page_.loadStarted(kForm);
  // Its address only takes the form: the start page instead.
  EXPECT_EQ(page_.loadFinished(kForm, answered(405)), Actions{load(kStart)});
  page_.loadStarted(kStart);
  EXPECT_EQ(page_.loadFinished(kStart, kLoaded), Actions{});

  // A page no request brought (history.pushState) is taken for a form's.
  EXPECT_EQ(page_.pageProcessEnded("https://morvex.cn/pushed", true, t0_ + 2s), Actions{recover()});
  EXPECT_EQ(page_.recover("https://morvex.cn/pushed"), Actions{load("https://morvex.cn/pushed")});
}

TEST_F(Recovery, AFormsPageLoadedAfreshKeepsItsRuleThroughTheRetries) {
  startLoaded();
  pageLoads(kForm, "POST");
  page_.pageProcessEnded(kForm, true, t0_);
  EXPECT_EQ(page_.recover(kForm), Actions{load(kForm)});
  page_.loadStarted(kForm);
  // The service is away: tried again, never with the form.
  EXPECT_EQ(page_.loadFinished(kForm, kNobodyAnswered), Actions{arm(5s)});
  EXPECT_EQ(page_.pauseRanOut(), Actions{load(kForm)});
  page_.loadStarted(kForm);
  // Back, it answers that the address only takes the form.
  EXPECT_EQ(page_.loadFinished(kForm, answered(405)), Actions{load(kStart)});
  EXPECT_EQ(page_.watched(), "");
}

TEST_F(Recovery, AnAnswerOtherThanAFormsRefusalKeepsTheFreshPage) {
  startLoaded();
  pageLoads(kForm, "POST");
  page_.pageProcessEnded(kForm, true, t0_);
  page_.recover(kForm);
  page_.loadStarted(kForm);
  EXPECT_EQ(page_.loadFinished(kForm, answered(500)), Actions{});
  // A load elsewhere ends the fresh load's rule: a refusal there is that page's own.
  pageLoads(kForm, "POST");
  page_.pageProcessEnded(kForm, true, t0_ + 1s);
  page_.recover(kForm);
  page_.loadStarted(kTasks);
  EXPECT_EQ(page_.loadFinished(kTasks, answered(405)), Actions{});
}

TEST_F(Recovery, ThreeCrashesAMinuteComeBackThenNone) {
  startLoaded();
  pageLoads(kTasks, "GET");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(page_.pageProcessEnded(kTasks, true, t0_ + i * 10s), Actions{recover()});
    EXPECT_EQ(page_.recover(kTasks), Actions{reload()});
  }
  EXPECT_EQ(page_.pageProcessEnded(kTasks, true, t0_ + 59s), Actions{})
      << "a fourth within the minute";
  EXPECT_EQ(page_.pageProcessEnded(kTasks, true, t0_ + 60s), Actions{recover()})
      << "the first has left the minute";
  // A renderer that went with its window is no crash.
  EXPECT_EQ(page_.pageProcessEnded(kTasks, false, t0_ + 2h), Actions{});
}

// --- load retry --------------------------------------------------------------------------------

TEST_F(Recovery, AStartPageNobodyAnsweredIsTriedAgainWithDoublingPauses) {
  PageRecovery page(kStart, {{150ms, 600ms}});
  EXPECT_EQ(page.start(), Actions{load(kStart)});
  EXPECT_EQ(page.watched(), kStart);
  const std::chrono::milliseconds pauses[] = {150ms, 300ms, 600ms, 600ms};
  for (auto pause : pauses) {
    page.loadStarted(kStart);
    EXPECT_EQ(page.loadFinished(kStart, kNobodyAnswered), Actions{arm(pause)});
    EXPECT_EQ(page.pauseRanOut(), Actions{load(kStart)});
  }
  page.loadStarted(kStart);
  EXPECT_EQ(page.loadFinished(kStart, kLoaded), Actions{});
  EXPECT_EQ(page.watched(), "");
  EXPECT_EQ(page.pauseRanOut(), Actions{}) << "no try once it loaded";
}

TEST_F(Recovery, AnAddressThatAnsweredIsNotTriedAgain) {
  page_.start();
  page_.loadStarted(kStart);
  EXPECT_EQ(page_.loadFinished(kStart, answered(503)), Actions{});
  EXPECT_EQ(page_.watched(), "");
}

TEST_F(Recovery, ALoadAskedForMeanwhilePutsTheTryOff) {
  page_.start();
  page_.loadStarted(kStart);
  EXPECT_EQ(page_.loadFinished(kStart, kNobodyAnswered), Actions{arm(5s)});
  // Someone asked for a load whose start the engine has not reported yet: it is left to run.
  page_.loadAsked();
  EXPECT_EQ(page_.pauseRanOut(), Actions{arm(10s)});
  // It never started: the next pause brings the try.
  EXPECT_EQ(page_.pauseRanOut(), Actions{load(kStart)});
}

TEST_F(Recovery, ALoadOfAnotherAddressEndsTheWatch) {
  page_.start();
  page_.loadStarted(kStart);
  EXPECT_EQ(page_.loadFinished(kStart, kNobodyAnswered), Actions{arm(5s)});
  EXPECT_EQ(page_.loadStarted(kTasks), Actions{cancel()});
  EXPECT_EQ(page_.watched(), "");
  EXPECT_EQ(page_.loadFinished(kTasks, kNobodyAnswered), Actions{}) << "not watched";
  EXPECT_EQ(page_.pauseRanOut(), Actions{});
}

TEST_F(Recovery, TheEndOfThePageProcessWatchesTheAddressShown) {
  startLoaded();
  pageLoads(kTasks, "GET");
  EXPECT_EQ(page_.pageProcessEnded(kTasks, true, t0_), Actions{recover()});
  EXPECT_EQ(page_.watched(), kTasks);
  EXPECT_EQ(page_.recover(kTasks), Actions{reload()});
  page_.loadStarted(kTasks);
  // The reload finds the web service gone.
  EXPECT_EQ(page_.loadFinished(kTasks, kNobodyAnswered), Actions{arm(5s)});
  EXPECT_EQ(page_.pauseRanOut(), Actions{load(kTasks)});
}

class RecoveryWithoutCrashReloads : public Recovery {
 protected:
  RecoveryWithoutCrashReloads() : Recovery({{5s, 60s}, 0}) {}
};

TEST_F(RecoveryWithoutCrashReloads, APendingTryOutlivesTheEndOfThePageProcess) {
  page_.start();
  page_.loadStarted(kStart);
  EXPECT_EQ(page_.loadFinished(kStart, kNobodyAnswered), Actions{arm(5s)});
  // The error page's process ends: the try pending for the address shown stays.
  EXPECT_EQ(page_.pageProcessEnded(kStart, true, t0_), Actions{});
  EXPECT_EQ(page_.pauseRanOut(), Actions{load(kStart)});
  // The try's load is cut off by the end of its process: tried again like one nobody answered.
  page_.loadStarted(kStart);
  EXPECT_EQ(page_.pageProcessEnded(kStart, true, t0_ + 1s), Actions{});
  EXPECT_EQ(page_.loadFinished(kStart, answered(0)), Actions{arm(10s)});
  // Another address shown when the process ends: watched from the first pause.
  EXPECT_EQ(page_.pageProcessEnded(kTasks, true, t0_ + 2s), Actions{cancel()});
  EXPECT_EQ(page_.watched(), kTasks);
  page_.loadStarted(kTasks);
  EXPECT_EQ(page_.loadFinished(kTasks, kNobodyAnswered), Actions{arm(5s)});
}

// --- a lost browser ----------------------------------------------------------------------------

TEST_F(Recovery, AfterALostBrowserThePageShownComesBackAfresh) {
  startLoaded();
  pageLoads(kForm, "POST");
  EXPECT_EQ(page_.browserLost(kForm), Actions{});
  // The new view's first load: the page shown, watched, without its form.
  EXPECT_EQ(page_.start(), Actions{load(kForm)});
  EXPECT_EQ(page_.watched(), kForm);
  page_.loadStarted(kForm);
  EXPECT_EQ(page_.loadFinished(kForm, answered(405)), Actions{load(kStart)});
  // The view after that starts at the start page again.
  page_.browserLost(kStart);
  EXPECT_EQ(page_.start(), Actions{load(kStart)});
}

TEST_F(Recovery, ALostBrowserCallsThePauseOffAndEndsTheLoadFollowed) {
  page_.start();
  page_.navigationRequested(kStart, NavigationStep::First);
  page_.loadStarted(kStart);
  EXPECT_EQ(page_.loadFinished(kStart, kNobodyAnswered),
            (Actions{grown(kStart), reached(""), arm(5s)}));
  page_.navigationRequested(kStart, NavigationStep::First);
  page_.navigationRequested("https://www.morvex.cn/", NavigationStep::ServerRedirect);
  EXPECT_EQ(page_.browserLost(kStart), (Actions{cancel(), reached("")}));
  EXPECT_EQ(page_.pauseRanOut(), Actions{});
}

// --- the parts ---------------------------------------------------------------------------------

TEST(CrashReload, ThreeAMinute) {
  shell::core::CrashReloadBudget budget;
  const auto t0 = shell::core::CrashReloadBudget::Clock::time_point() + 1h;
  EXPECT_TRUE(budget.take(t0));
  EXPECT_TRUE(budget.take(t0 + 10s));
  EXPECT_TRUE(budget.take(t0 + 20s));
  EXPECT_FALSE(budget.take(t0 + 59s)) << "a fourth within the minute";
  EXPECT_TRUE(budget.take(t0 + 60s)) << "the first has left the minute";
  EXPECT_FALSE(budget.take(t0 + 65s)) << "a refused one was not counted, three are";
  EXPECT_TRUE(budget.take(t0 + 70s));
}

TEST(CrashReload, NeverAFormAgain) {
  EXPECT_FALSE(shell::core::hasRequestBody("GET"));
  EXPECT_FALSE(shell::core::hasRequestBody("head"));
  EXPECT_TRUE(shell::core::hasRequestBody("POST"));
  EXPECT_TRUE(shell::core::hasRequestBody("put"));

  using shell::core::CrashReload;
  shell::core::TopDocumentRequests requests;
  requests.remember("https://morvex.cn/form", "GET");
  requests.remember("https://morvex.cn/sent", "POST");
  requests.remember("https://morvex.cn/list", "get");
  EXPECT_EQ(requests.after("https://morvex.cn/list"), CrashReload::Reload);
  EXPECT_EQ(requests.after("https://morvex.cn/sent"), CrashReload::LoadAfresh);
  EXPECT_EQ(requests.after("https://morvex.cn/pushed"), CrashReload::LoadAfresh)
      << "a page no request brought (history.pushState)";
  requests.remember("https://morvex.cn/form", "POST");
  EXPECT_EQ(requests.after("https://morvex.cn/form"), CrashReload::LoadAfresh)
      << "the latest request for an address counts";
  for (size_t i = 0; i < shell::core::TopDocumentRequests::kRemembered; ++i)
    requests.remember("https://morvex.cn/" + std::to_string(i), "GET");
  EXPECT_EQ(requests.after("https://morvex.cn/list"), CrashReload::LoadAfresh)
      << "forgotten after the latest ones";
  EXPECT_EQ(requests.after("https://morvex.cn/0"), CrashReload::Reload);

  EXPECT_TRUE(shell::core::onlyTakesTheForm(405));
  EXPECT_TRUE(shell::core::onlyTakesTheForm(400));
  EXPECT_FALSE(shell::core::onlyTakesTheForm(500));
  EXPECT_FALSE(shell::core::onlyTakesTheForm(302));
}

TEST(LoadRetry, PausesDoubleUpToTheLongest) {
  shell::core::RetrySchedule schedule({5000ms, 60000ms});
  std::vector<std::chrono::milliseconds> pauses;
  for (int i = 0; i < 6; ++i) pauses.push_back(schedule.next());
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{5000ms, 10000ms, 20000ms, 40000ms,
                                                            60000ms, 60000ms}));
  schedule.restart();
  EXPECT_EQ(schedule.next(), 5000ms);
}

TEST(CrashReload, ABudgetOfNoneNeverReloads) {
  shell::core::CrashReloadBudget budget(0);
  EXPECT_FALSE(budget.take(shell::core::CrashReloadBudget::Clock::now()));
}

}  // namespace
