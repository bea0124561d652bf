// Turning a streamed reply body into lines: bytes arrive in arbitrary pieces,
// cut anywhere (in the middle of a line or of a UTF-8 character); the text is
// checked as strict UTF-8 as it arrives, and only complete lines (ended by a
// line feed) are handed on. Used for server-sent events and NDJSON alike.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace peltrix::ai {

// The reply is not what its protocol allows: malformed UTF-8, a truncated
// character at its end, or a line beyond any sensible length.
class MalformedResponseException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks UTF-8 across chunk boundaries: overlong forms, surrogates and code
// points above U+10FFFF are malformed.
class Utf8StreamValidator {
 public:
  // False at the first malformed byte; the validator then stays failed.
  bool feed(std::string_view bytes);
  // True when no character is left half-read.
  bool atCharacterBoundary() const { return pending_ == 0; }

 private:
  // Continuation bytes still expected, and the allowed range of the next one.
  int pending_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  bool failed_ = false;
};

class LineBuffer {
 public:
  using LineSink = std::function<bool(std::string_view line)>;
  static constexpr size_t kDefaultMaxLineBytes = 16 * 1024 * 1024;

  explicit LineBuffer(size_t maxLineBytes = kDefaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // Adds the bytes and hands each complete line (without its line feed) to
  // `onLine`, in order, until it returns false; returns false then. Throws
  // MalformedResponseException for malformed UTF-8 or an over-long line.
  bool feed(std::string_view bytes, const LineSink& onLine);
  // The end of the body: a character cut off at the end is an error; text
  // after the last line feed is dropped.
  void finish();

 private:
  Utf8StreamValidator validator_;
  std::string buffer_;
  size_t maxLineBytes_;
};

// One line of a streamed chat completion.
enum class SseLineKind { skip, piece, done };

// Reads one server-sent-events line: trimmed, it must start with "data: ";
// "[DONE]" ends the stream; otherwise choices[0].delta.content, when it is a
// non-empty text, is the next piece (put into `piece`). Anything else is
// skipped.
SseLineKind readSseChatLine(std::string_view line, std::string& piece);

}  // namespace peltrix::ai
