// The application log: one file per start in the "logs" directory of the
// application-support directory, at most 20 kept.
//
// Every line is handed to the operating system as it is logged, so a process that is
// killed or crashes keeps everything it logged up to that moment. The directory is
// private to the user (0700) and so are the files (0600), whatever the umask.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace peltrix::logging {

// Prepares the log directory under `appSupportDir`, prunes old files, opens the new
// file and writes the header lines. On failure prints "peltrix: log init failed: …" to
// standard error and returns nullopt; log() and flush() then do nothing.
std::optional<std::filesystem::path> initLogging(const std::filesystem::path& appSupportDir);

// Appends one line to the current log file; never fails.
void log(std::string_view line);
// Lines are already written when log() returns; flush() also asks the file system to
// put them on disk.
void flush();

// Logs an error reported by the UI toolkit: "[LoomError] " + text, then the stack trace
// as one further entry when there is one.
void logUiError(std::string_view text, std::string_view stackTrace = {});

// The file name for a start at the given local ISO-8601 time ("kiln-…​.log").
std::string logFileNameFor(std::string_view localIsoTime);

// Closes the current log file (tests use it to start afresh).
void resetLoggingForTests();

}  // namespace peltrix::logging
