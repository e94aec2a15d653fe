// What the engine is told of the desktop's dark preference: added to the person's own engine
// flags, never in place of one of them that already says which scheme pages get.
#include "shell/qt/desktop/colour_scheme.h"

#include <gtest/gtest.h>

namespace {

using shell::qt::engineFlagsWithScheme;

TEST(EngineFlagsWithScheme, DarkIsAddedToThePersonsFlags) {
  EXPECT_EQ(engineFlagsWithScheme("", true), "--force-dark-mode");
  EXPECT_EQ(engineFlagsWithScheme("--disable-gpu --blink-settings=imagesEnabled=false", true),
            "--disable-gpu --blink-settings=imagesEnabled=false --force-dark-mode");
}

TEST(EngineFlagsWithScheme, LightLeavesTheFlagsAsTheyAre) {
  EXPECT_EQ(engineFlagsWithScheme("", false), "");
  EXPECT_EQ(engineFlagsWithScheme("--disable-gpu", false), "--disable-gpu");
}

TEST(EngineFlagsWithScheme, ThePersonsOwnSchemeStays) {
  for (const char* flags : {"--force-dark-mode", "--blink-settings=preferredColorScheme=1",
                            "--disable-gpu --blink-settings=preferredColorScheme=1,x=y"})
    EXPECT_EQ(engineFlagsWithScheme(flags, true), flags) << flags;
}

}  // namespace
