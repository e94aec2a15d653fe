// The shell's notification presenter without a desktop: a desktop of the test's own that records
// what it is told and tells what the person does, as the notification server's adapter and the
// tray's do.
#include "shell/core/desktop/notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::core::Notification;
using shell::core::NotificationEnd;
using shell::core::NotificationId;
using shell::core::NotificationPresenter;

// Records each show and withdrawal as a line; shows one at a time when `oneAtATime` (as the
// tray's balloon), telling the presenter that the one before went.
class RecordingDesktop : public shell::core::NotificationDesktop {
 public:
  bool show(NotificationId id, const Notification& n, NotificationId replaces) override {
    if (refuse) return false;
    lines.push_back("show " + std::to_string(id) + " " + n.title +
                    (replaces ? " in place of " + std::to_string(replaces) : ""));
    if (oneAtATime) {
      const NotificationId before = std::exchange(onScreen, id);
      if (before && before != replaces) closed(before, NotificationEnd::Expired);
    }
    return true;
  }
  void withdraw(NotificationId id) override {
    lines.push_back("withdraw " + std::to_string(id));
    // A desktop may tell of the going of one it was told to take away.
    closed(id, NotificationEnd::Expired);
  }
  void click(NotificationId id) { clicked(id); }
  void close(NotificationId id, NotificationEnd end) { closed(id, end); }

  std::vector<std::string> lines;
  bool refuse = false;
  bool oneAtATime = false;
  NotificationId onScreen = 0;
};

// What the page hears of one notification.
struct Heard {
  std::vector<std::string> lines;
  Notification from(std::string title, std::string tag = {}, std::string origin = "https://a.cn") {
    Notification n;
    n.title = title;
    n.body = "body";
    n.origin = std::move(origin);
    n.tag = std::move(tag);
    n.onClick = [this, title] { lines.push_back(title + " clicked"); };
    n.onClose = [this, title](NotificationEnd end) {
      const char* names[] = {"dismissed", "expired", "withdrawn", "replaced"};
      lines.push_back(title + " " + names[static_cast<int>(end)]);
    };
    return n;
  }
};

TEST(NotificationPresenter, GivesIdsAndPassesTheClickAndTheClosingOn) {
  RecordingDesktop desktop;
  NotificationPresenter presenter(desktop);
  Heard page;
  const NotificationId a = presenter.present(page.from("a"));
  const NotificationId b = presenter.present(page.from("b"));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(desktop.lines, (std::vector<std::string>{"show 1 a", "show 2 b"}));

  desktop.click(a);
  desktop.click(a);  // a server may keep it and pass a second click on
  // Closed after the click: no closing of its own to tell.
  desktop.close(a, NotificationEnd::Dismissed);
  desktop.close(b, NotificationEnd::Dismissed);
  desktop.click(b);  // gone: nothing
  EXPECT_EQ(page.lines, (std::vector<std::string>{"a clicked", "a clicked", "b dismissed"}));
  EXPECT_FALSE(presenter.shows(a));
  EXPECT_FALSE(presenter.shows(b));
}

TEST(NotificationPresenter, ATagReplacesTheOneShownOfItsOriginOnly) {
  RecordingDesktop desktop;
  NotificationPresenter presenter(desktop);
  Heard page;
  const NotificationId first = presenter.present(page.from("first", "task-7"));
  presenter.present(page.from("elsewhere", "task-7", "https://b.cn"));
  presenter.present(page.from("untagged"));
  const NotificationId second = presenter.present(page.from("second", "task-7"));
  EXPECT_EQ(desktop.lines,
            (std::vector<std::string>{"show 1 first", "show 2 elsewhere", "show 3 untagged",
                                      "show 4 second in place of 1"}));
  EXPECT_EQ(page.lines, (std::vector<std::string>{"first replaced"}));
  EXPECT_FALSE(presenter.shows(first));
  // The replaced one's events are nobody's now; the new one's are its own.
  desktop.click(first);
  desktop.click(second);
  EXPECT_EQ(page.lines.back(), "second clicked");
  // Once gone, its tag replaces nothing.
  desktop.close(second, NotificationEnd::Expired);
  presenter.present(page.from("third", "task-7"));
  EXPECT_EQ(desktop.lines.back(), "show 5 third");
}

TEST(NotificationPresenter, WithdrawalTakesItOffTheDesktopOnce) {
  RecordingDesktop desktop;
  NotificationPresenter presenter(desktop);
  Heard page;
  const NotificationId a = presenter.present(page.from("a"));
  presenter.withdraw(a);
  presenter.withdraw(a);
  EXPECT_EQ(desktop.lines, (std::vector<std::string>{"show 1 a", "withdraw 1"}));
  // The desktop's word of its going, which it may give, is not a second end.
  EXPECT_EQ(page.lines, (std::vector<std::string>{"a withdrawn"}));
}

TEST(NotificationPresenter, WhereNothingCanShowItThereIsNoIdAndNothingIsReplaced) {
  RecordingDesktop desktop;
  NotificationPresenter presenter(desktop);
  Heard page;
  const NotificationId shown = presenter.present(page.from("shown", "t"));
  desktop.refuse = true;
  EXPECT_EQ(presenter.present(page.from("refused", "t")), 0u);
  EXPECT_TRUE(presenter.shows(shown));
  EXPECT_TRUE(page.lines.empty());
  desktop.refuse = false;
  presenter.present(page.from("later", "t"));
  EXPECT_EQ(desktop.lines.back(), "show 3 later in place of 1");
}

// One at a time, as the tray's balloon: each new one takes the place of the one before; one of
// the same tag is replaced, any other has expired.
TEST(NotificationPresenter, ADesktopOfOneAtATime) {
  RecordingDesktop desktop;
  desktop.oneAtATime = true;
  NotificationPresenter presenter(desktop);
  Heard page;
  presenter.present(page.from("a", "t"));
  presenter.present(page.from("b", "t"));
  presenter.present(page.from("download"));
  EXPECT_EQ(page.lines, (std::vector<std::string>{"a replaced", "b expired"}));
}

}  // namespace
