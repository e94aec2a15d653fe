// Where the main window goes: its outer size (frame and title bar included) is given in
// device-independent pixels and scaled to the monitor's DPI; on a work area too small for it,
// it is made as large as the work area, and then, or when asked, centred in it.
#pragma once

namespace shell::webview2 {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Box&) const = default;
};

// `at` is the window's present outer box (its top left is kept when it is not centred and
// fits); `dpi` the monitor's (96 is 100%).
Box placeOuter(int widthDip, int heightDip, unsigned dpi, const Box& workArea, bool centre,
               const Box& at);

}  // namespace shell::webview2
