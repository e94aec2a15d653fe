// The main window's outer box for a work area and a scale.
#include "shell/webview2/window/placement.h"

#include <gtest/gtest.h>

namespace {

using namespace shell::webview2;

struct PlacementCase {
  const char* name;
  unsigned dpi;
  Box workArea;
  bool centre;
  Box at;
  Box expected;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, OuterBox) {
  const auto& c = GetParam();
  EXPECT_EQ(placeOuter(1180, 760, c.dpi, c.workArea, c.centre, c.at), c.expected)
      << "work area " << c.workArea.left << "," << c.workArea.top << " " << c.workArea.width()
      << "x" << c.workArea.height() << " at " << c.dpi << " dpi";
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, Placement,
    testing::Values(
        // 1920x1080 with a 40-pixel taskbar at the bottom.
        PlacementCase{"full_hd", 96, {0, 0, 1920, 1040}, true, {}, {370, 140, 1550, 900}},
        // 150%: 1770x1140 is taller than the work area, so the height is the work area's.
        PlacementCase{"full_hd_150", 144, {0, 0, 1920, 1040}, true, {}, {75, 0, 1845, 1040}},
        // 125% rounds 1180*1.25=1475, 760*1.25=950.
        PlacementCase{"qhd_125", 120, {0, 0, 2560, 1400}, true, {}, {542, 225, 2017, 1175}},
        // Wine's virtual desktop of 1024x600: as large as the work area.
        PlacementCase{"small_screen", 96, {0, 0, 1024, 600}, true, {}, {0, 0, 1024, 600}},
        // A second monitor left of the first, its taskbar on top.
        PlacementCase{"left_monitor", 96, {-1280, 40, 0, 1024}, true, {}, {-1230, 152, -50, 912}},
        // Not centred, and it fits: the top left stays.
        PlacementCase{"kept", 96, {0, 0, 1920, 1040}, false, {10, 20, 30, 40}, {10, 20, 1190, 780}},
        // Not centred, but too small: centred all the same, so the title bar stays in reach.
        PlacementCase{"too_small_uncentred",
                      96,
                      {0, 0, 1000, 700},
                      false,
                      {300, 300, 310, 310},
                      {0, 0, 1000, 700}},
        // An unknown scale counts as 100%.
        PlacementCase{"dpi_unknown", 0, {0, 0, 1920, 1040}, true, {}, {370, 140, 1550, 900}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

}  // namespace
