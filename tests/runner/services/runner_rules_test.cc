/*
 * Checks two runner rules: when a header bar is used, given X11 or not, the window manager name
 * and the desktop list, and how the program's argv becomes the core's argument list.
 */
#include "runner/services/runner_rules.h"

#include <gtest/gtest.h>

namespace peltrix::runner {
namespace {

// On X11 the window manager must be "GNOME Shell" and the desktop list must hold "GNOME" with
// exact case. The Wayland cases pass no window manager name, so only the desktop list decides
// them.
TEST(HeaderBarRule, FollowsWindowManagerThenDesktop) {
  struct Case {
    bool x11;
    const char* wm;
    const char* desktop;
    bool expected;
  } cases[] = {
      {true, "GNOME Shell", "GNOME", true},
      {true, "GNOME Shell", "ubuntu:GNOME", true},
      {true, "GNOME Shell", nullptr, false},
      {true, "Mutter", "GNOME", false},        // X11 under another WM: never
      {true, nullptr, "GNOME", false},         // no WM name at all
      {true, "GNOME Shell", "gnome", false},   // case-sensitive
      {false, nullptr, "ubuntu:GNOME", true},  // Wayland with GNOME in the list
      {false, nullptr, nullptr, false},
      {false, nullptr, "KDE", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(useHeaderBar(c.x11, c.wm, c.desktop), c.expected)
        << c.x11 << " " << (c.wm ? c.wm : "null") << " " << (c.desktop ? c.desktop : "null");
  }
}

TEST(CoreArguments, DropsProgramNameKeepsTheRestUnchanged) {
  const char* argv[] = {"/usr/bin/peltrix", "a", "b c", "", "--flag=x"};
  // Empty strings and strings with spaces pass through untouched. Only argv[0] is dropped.
  EXPECT_EQ(coreArguments(5, argv), (std::vector<std::string>{"a", "b c", "", "--flag=x"}));
  const char* only[] = {"peltrix"};
  EXPECT_TRUE(coreArguments(1, only).empty());
}

}  // namespace
}  // namespace peltrix::runner
