// A page whose renderer process is killed, in a real engine: the page loads again, up to three
// times within a minute; a fourth death inside that minute leaves it as it is.
#include "shell/qt/crash_reload.h"

#include <signal.h>

#include <QWebEnginePage>

#include "engine_support.h"
#include "test_site.h"

namespace {

using enginetest::evaluate;
using enginetest::waitUntil;

TEST(CrashReload, ReloadsThreeTimesAMinuteThenLeavesThePage) {
  enginetest::TestSite site;
  ASSERT_TRUE(site.start());
  site.setPage("/page", "<!doctype html><title>page</title><p id=p>alive");
  enginetest::Engine engine([](const shell::AssetRequest&) { return shell::AssetResponse{}; });
  QWebEnginePage* page = engine.newPage();
  shell::qt::reloadAfterCrash(page);
  const QUrl address(QString::fromStdString(site.url() + "/page?q=1"));
  ASSERT_TRUE(engine.load(page, address));
  const auto loads = [&] { return site.count("/page?q=1"); };
  ASSERT_EQ(loads(), 1u);
  size_t finished = 1;
  QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) { finished += ok; });

  for (size_t death = 1; death <= 4; ++death) {
    SCOPED_TRACE(death);
    const qint64 pid = page->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return page->renderProcessPid() != pid; }));
    if (death <= 3) {
      ASSERT_TRUE(waitUntil([&] { return loads() == death + 1; }, 15000));
      ASSERT_TRUE(waitUntil([&] { return finished == death + 1; }));
      EXPECT_EQ(evaluate(page, "document.getElementById('p').textContent").toString(), "alive");
    } else {
      enginetest::pump(3000);
      EXPECT_EQ(loads(), 4u) << "a fourth death within the minute loaded the page again";
      EXPECT_EQ(page->renderProcessPid(), 0);
    }
    EXPECT_EQ(page->url(), address);
  }
}

}  // namespace
