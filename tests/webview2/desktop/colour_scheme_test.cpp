// The page's colour scheme for the apps' theme.
#include "shell/webview2/desktop/colour_scheme.h"

#include <gtest/gtest.h>

namespace {

using namespace shell::webview2;

TEST(ColourScheme, FollowsTheAppsTheme) {
  EXPECT_EQ(colourSchemeForApps(true), COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
  EXPECT_EQ(colourSchemeForApps(false), COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK);
}

}  // namespace
