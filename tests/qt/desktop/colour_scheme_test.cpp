// What the engine is told of the desktop's dark preference: added to the person's own engine
// flags, never in place of one of them that already says which scheme pages get.
#include "shell/qt/desktop/colour_scheme.h"

#include <gtest/gtest.h>

namespace {

using shell::qt::engineFlagsWithScheme;

// Both ways the engine takes its pages' scheme (Qt WebEngine 6.4 and 6.8): its dark mode and
// the pages' Blink setting, which joins the person's own Blink settings (the engine reads only
// the last --blink-settings).
TEST(EngineFlagsWithScheme, DarkIsAddedToThePersonsFlags) {
  const struct {
    const char* flags;
    const char* wanted;
  } cases[] = {
      {"", "--blink-settings=preferredColorScheme=0 --force-dark-mode"},
      {"--disable-gpu", "--disable-gpu --blink-settings=preferredColorScheme=0 --force-dark-mode"},
      {"--disable-gpu --blink-settings=imagesEnabled=false",
       "--disable-gpu --blink-settings=imagesEnabled=false,preferredColorScheme=0 "
       "--force-dark-mode"},
      {"--blink-settings=imagesEnabled=false --disable-gpu",
       "--blink-settings=imagesEnabled=false,preferredColorScheme=0 --disable-gpu "
       "--force-dark-mode"},
      {"--blink-settings=a=1 --blink-settings=b=2",
       "--blink-settings=a=1 --blink-settings=b=2,preferredColorScheme=0 --force-dark-mode"},
      {"--blink-settings=", "--blink-settings=preferredColorScheme=0 --force-dark-mode"},
      {"--no-blink-settings=x",
       "--no-blink-settings=x --blink-settings=preferredColorScheme=0 --force-dark-mode"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engineFlagsWithScheme(c.flags, true).toStdString(), c.wanted) << c.flags;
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
