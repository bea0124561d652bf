#include "core/logging/glib_log_writer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/logging/app_log.h"
#include "core/util/text.h"
#include "support/temp_dir.h"

namespace peltrix::logging {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> linesOf(const fs::path& file) {
  auto lines = util::split(testing::readTextFile(file), '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The entry after the first line that is exactly `line`: what the log holds next to it.
struct Found {
  bool present = false;
  std::string next;
};
Found find(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return {true, i + 1 < lines.size() ? lines[i + 1] : std::string()};
  }
  return {};
}

class GLibLogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = initLogging(dir_.path()).value_or(fs::path());
    ASSERT_FALSE(path_.empty());
    installGLibLogWriter();
    installGLibLogWriter();  // a second start of the core in the same process
  }
  void TearDown() override { resetLoggingForTests(); }

  TempDir dir_;
  fs::path path_;
};

// GTK and GDK report through structured logging; GLib's own checks and older code
// through g_log(). Both reach the application log as UI errors and the console as
// before; messages below warnings reach only the console.
TEST_F(GLibLogWriterTest, WarningsAndCriticalsReachTheLogAndStillTheConsole) {
  ::testing::internal::CaptureStderr();
  g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "CODE_FILE", "gtkwidget.c", "CODE_LINE", "6318",
                   "MESSAGE", "Negative content width %d while allocating gadget", -4);
  g_log_structured("Gdk", G_LOG_LEVEL_CRITICAL, "MESSAGE", "%s",
                   "gdk_window_get_width: assertion 'GDK_IS_WINDOW (window)' failed");
  g_log("Pango", G_LOG_LEVEL_WARNING, "%s", "font fallback missing");
  // A real failed check inside GLib.
  g_hash_table_insert(nullptr, nullptr, nullptr);
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "%s", "just so you know");
  g_log_structured("Gtk", G_LOG_LEVEL_INFO, "MESSAGE", "%s", "informational");
  const std::string console = ::testing::internal::GetCapturedStderr();

  const auto lines = linesOf(path_);
  struct Case {
    std::string line;
    bool withStack;
  } cases[] = {
      {"[LoomError] Gtk-WARNING: Negative content width -4 while allocating gadget", false},
      {"[LoomError] Gdk-CRITICAL: gdk_window_get_width: assertion 'GDK_IS_WINDOW (window)' "
       "failed",
       true},
      {"[LoomError] Pango-WARNING: font fallback missing", false},
      {"[LoomError] GLib-CRITICAL: g_hash_table_insert_internal: assertion 'hash_table != NULL' "
       "failed",
       true},
  };
  for (const Case& c : cases) {
    const Found found = find(lines, c.line);
    ASSERT_TRUE(found.present) << c.line << "\nlog:\n" << util::join(lines, "\n");
    // A critical carries the stack of the code that raised it, starting below GLib's
    // logging; a warning carries none.
    EXPECT_EQ(util::startsWith(found.next, "#0 "), c.withStack) << found.next;
    if (c.withStack) {
      EXPECT_EQ(found.next.find("(g_log"), std::string::npos) << found.next;
      EXPECT_EQ(found.next.find("g_return_if_fail_warning"), std::string::npos) << found.next;
    }
    // Still printed on the console, once.
    const std::string message = c.line.substr(c.line.find(": ") + 2);
    const size_t at = console.find(message);
    EXPECT_NE(at, std::string::npos) << message << "\nconsole:\n" << console;
    EXPECT_EQ(console.find(message, at + 1), std::string::npos) << console;
  }
  const std::string all = util::join(lines, "\n");
  EXPECT_EQ(all.find("just so you know"), std::string::npos);
  EXPECT_EQ(all.find("informational"), std::string::npos);
  EXPECT_NE(console.find("just so you know"), std::string::npos) << console;
  // Each report is logged once.
  size_t reports = 0;
  for (const std::string& line : lines) reports += util::startsWith(line, "[LoomError] ");
  EXPECT_EQ(reports, std::size(cases));
}

// The stack of a critical names the program that raised it, so the log alone says where
// to look.
TEST_F(GLibLogWriterTest, StackOfACriticalReachesTheCaller) {
  g_hash_table_insert(nullptr, nullptr, nullptr);
  const auto lines = linesOf(path_);
  std::string stack;
  bool inStack = false;
  for (const std::string& line : lines) {
    if (util::startsWith(line, "[LoomError] GLib-CRITICAL: g_hash_table_insert")) {
      inStack = true;
    } else if (inStack) {
      stack += line + "\n";
    }
  }
  EXPECT_NE(stack.find("logging_tests"), std::string::npos) << stack;
}

}  // namespace
}  // namespace peltrix::logging
