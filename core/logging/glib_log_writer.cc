#include "core/logging/glib_log_writer.h"

#include <execinfo.h>
#include <glib.h>

#include <mutex>
#include <string>
#include <string_view>

#include "core/logging/app_log.h"

namespace peltrix::logging {
namespace {

constexpr int kMaxFrames = 48;
// The frames of GLib's own logging sit at the top of the stack; the report starts
// at the first frame below them.
constexpr int kLoggingFramesSearched = 16;

std::string_view fieldText(const GLogField* fields, gsize count, std::string_view key) {
  for (gsize i = 0; i < count; ++i) {
    if (key != fields[i].key || fields[i].value == nullptr) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    return fields[i].length < 0 ? std::string_view(text)
                                : std::string_view(text, static_cast<size_t>(fields[i].length));
  }
  return {};
}

const char* levelName(GLogLevelFlags level) {
  if (level & G_LOG_LEVEL_ERROR) return "ERROR";
  if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
  return "WARNING";
}

bool isLoggingFrame(std::string_view frame) {
  return frame.find("(g_log") != std::string_view::npos ||
         frame.find("(g_return_if_fail_warning") != std::string_view::npos ||
         frame.find("(g_assertion_message") != std::string_view::npos;
}

// The stack of the code that raised the report, one frame a line.
std::string stackTrace() {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  char** symbols = backtrace_symbols(frames, count);
  if (symbols == nullptr) return {};
  int first = 1;  // this function
  for (int i = 1; i < count && i < kLoggingFramesSearched; ++i) {
    if (isLoggingFrame(symbols[i])) first = i + 1;
  }
  std::string text;
  for (int i = first; i < count; ++i) {
    if (!text.empty()) text += '\n';
    text += "#" + std::to_string(i - first) + " " + symbols[i];
  }
  free(symbols);
  return text;
}

GLogWriterOutput writeToAppLog(GLogLevelFlags level, const GLogField* fields, gsize count,
                               gpointer userData) {
  constexpr auto kReported = G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING;
  // A report raised while one is being written (it cannot come from our own code, but a
  // library underneath might) goes to the console only.
  static thread_local bool writing = false;
  if ((level & kReported) != 0 && !writing) {
    writing = true;
    const std::string_view domain = fieldText(fields, count, "GLIB_DOMAIN");
    std::string text = domain.empty() ? std::string() : std::string(domain) + "-";
    text += levelName(level);
    text += ": ";
    text += fieldText(fields, count, "MESSAGE");
    const bool withStack = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0;
    logUiError(text, withStack ? stackTrace() : std::string());
    writing = false;
  }
  return g_log_writer_default(level, fields, count, userData);
}

}  // namespace

void installGLibLogWriter() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(writeToAppLog, nullptr, nullptr); });
}

}  // namespace peltrix::logging
