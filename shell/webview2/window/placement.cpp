#include "shell/webview2/window/placement.h"

#include <algorithm>

namespace shell::webview2 {

namespace {

// Rounded to the nearest pixel, as Windows scales sizes.
int scale(int dip, unsigned dpi) {
  if (dpi == 0) dpi = 96;
  return static_cast<int>((static_cast<long long>(dip) * dpi + 48) / 96);
}

}  // namespace

Box placeOuter(int widthDip, int heightDip, unsigned dpi, const Box& workArea, bool centre,
               const Box& at) {
  const int wantedWidth = scale(widthDip, dpi);
  const int wantedHeight = scale(heightDip, dpi);
  const int width = std::max(0, std::min(wantedWidth, workArea.width()));
  const int height = std::max(0, std::min(wantedHeight, workArea.height()));
  Box outer{at.left, at.top, at.left + width, at.top + height};
  if (centre || width != wantedWidth || height != wantedHeight) {
    outer.left = workArea.left + (workArea.width() - width) / 2;
    outer.top = workArea.top + (workArea.height() - height) / 2;
    outer.right = outer.left + width;
    outer.bottom = outer.top + height;
  }
  return outer;
}

}  // namespace shell::webview2
