// The tray icon's balloons: a short message beside the notification area (a download saved,
// a notification of the web service), one at a time, which the person may click.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <string>

namespace shell::webview2 {

struct Balloon {
  std::string title;
  std::string text;
  std::function<void()> onClick;  // the person clicked it
  // It went without a click: it timed out, the person closed it, another took its place, or
  // it was taken back.
  std::function<void()> onGone;
};

// Where a window's balloons go (the tray, looked up when one is shown). On the UI thread.
struct BalloonSink {
  // Shows the balloon; gives its id, 0 when none could be shown (no tray).
  std::function<std::uint64_t(Balloon)> show;
  // Takes back the balloon of `id` if it is still shown.
  std::function<void(std::uint64_t)> withdraw;
};

// Puts `title` and `text` into the balloon fields of `data` (NIF_INFO), cut to the fields'
// sizes, never inside a character; an empty text takes a shown balloon away.
void setBalloonText(NOTIFYICONDATAW& data, const std::string& title, const std::string& text);

}  // namespace shell::webview2
