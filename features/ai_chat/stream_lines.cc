/*
 * Checks streamed bytes as strict UTF-8 and splits them into lines, then reads a chat-completion
 * line of a server-sent event. LineBuffer::feed first runs each chunk through its
 * Utf8StreamValidator, whose pending count and allowed range persist across calls so that a
 * character split between chunks is still checked. It then hands complete lines to the caller's
 * sink and keeps the unterminated tail for the next chunk; finish closes the body. readSseChatLine
 * is applied by callers to each such line to pull out the next piece of text.
 */
#include "features/ai_chat/stream_lines.h"

#include <nlohmann/json.hpp>

#include "core/util/text.h"

namespace peltrix::ai {

bool Utf8StreamValidator::feed(std::string_view bytes) {
  // Once failed, every later call returns false without looking at its bytes.
  if (failed_) return false;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (pending_ > 0) {
      // A continuation byte must lie in the range its lead byte allowed; only the first
      // continuation can be narrowed, so the range is reset to 0x80..0xBF for the rest.
      if (b < low_ || b > high_) {
        failed_ = true;
        return false;
      }
      --pending_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    // ASCII needs no continuation. Bytes 0x80..0xC1 and 0xF5..0xFF reach the final else: stray
    // continuations, overlong two-byte leads and leads past U+10FFFF.
    if (b < 0x80) continue;
    if (b >= 0xC2 && b <= 0xDF) {
      pending_ = 1;
    } else if (b == 0xE0) {
      // E0 80 80 would spell U+0000 in three bytes; narrowing the first continuation to A0..BF
      // rejects every such form.
      pending_ = 2;
      low_ = 0xA0;  // no overlong three-byte forms
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      pending_ = 2;
    } else if (b == 0xED) {
      pending_ = 2;
      high_ = 0x9F;  // no surrogates
    } else if (b == 0xF0) {
      pending_ = 3;
      low_ = 0x90;  // no overlong four-byte forms
    } else if (b >= 0xF1 && b <= 0xF3) {
      pending_ = 3;
    } else if (b == 0xF4) {
      pending_ = 3;
      high_ = 0x8F;  // nothing above U+10FFFF
    } else {
      failed_ = true;
      return false;
    }
  }
  // A character can still be half-read at this point; that is only an error at the end of the
  // body, which finish checks.
  return true;
}

bool LineBuffer::feed(std::string_view bytes, const LineSink& onLine) {
  // The whole chunk is validated before any of its lines is handed on, so a bad byte anywhere in
  // it throws even when earlier lines in the chunk were complete.
  if (!validator_.feed(bytes)) {
    throw MalformedResponseException("The reply is not valid UTF-8 text.");
  }
  const size_t lastFeed = bytes.rfind('\n');
  // No line feed in the chunk: it only lengthens the pending partial line, which is bounded by
  // maxLineBytes_.
  if (lastFeed == std::string_view::npos) {
    if (buffer_.size() + bytes.size() > maxLineBytes_) {
      throw MalformedResponseException("A line of the reply is too long.");
    }
    buffer_.append(bytes);
    return true;
  }
  // Complete lines are read straight from the incoming bytes where possible;
  // only the first line may need what the buffer holds.
  size_t start = 0;
  bool keepGoing = true;
  // Stops at the last line feed of the chunk, so the find below always succeeds and end is never
  // npos.
  while (keepGoing && start <= lastFeed) {
    const size_t end = bytes.find('\n', start);
    // Only the first line can continue what earlier chunks left in buffer_; after it, buffer_ is
    // cleared, so every later line is passed as a view into bytes without being copied.
    if (!buffer_.empty()) {
      buffer_.append(bytes.substr(start, end - start));
      if (buffer_.size() > maxLineBytes_) {
        throw MalformedResponseException("A line of the reply is too long.");
      }
      keepGoing = onLine(buffer_);
      buffer_.clear();
    } else {
      keepGoing = onLine(bytes.substr(start, end - start));
    }
    start = end + 1;
  }
  // When the sink stops early, the rest of the chunk, its tail included, is dropped and buffer_
  // stays empty.
  if (!keepGoing) return false;
  // The tail after the last line feed becomes the new partial line: feeding "a\nb" emits "a" and
  // keeps "b".
  buffer_.assign(bytes.substr(lastFeed + 1));
  return true;
}

void LineBuffer::finish() {
  // A nonzero pending count means the body ended inside a character.
  if (!validator_.atCharacterBoundary()) {
    throw MalformedResponseException("The reply ends in the middle of a UTF-8 character.");
  }
  // Text after the last line feed is discarded, never handed on as a final line.
  buffer_.clear();
}

SseLineKind readSseChatLine(std::string_view line, std::string& piece) {
  static constexpr std::string_view kPrefix = "data: ";
  // Cheap before trimming: most lines of a stream are blank separators.
  if (line.empty() || line == "\r") return SseLineKind::skip;
  const std::string trimmed = util::trim(line);
  if (!util::startsWith(trimmed, kPrefix)) return SseLineKind::skip;
  const std::string_view payload = std::string_view(trimmed).substr(kPrefix.size());
  if (payload == "[DONE]") return SseLineKind::done;
  // Parsed without exceptions: a malformed payload yields a discarded value and the line is
  // skipped instead of ending the stream.
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return SseLineKind::skip;
  const auto choices = json.find("choices");
  if (choices == json.end() || !choices->is_array() || choices->empty()) {
    return SseLineKind::skip;
  }
  const auto& first = choices->front();
  if (!first.is_object()) return SseLineKind::skip;
  const auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return SseLineKind::skip;
  const auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return SseLineKind::skip;
  piece = content->get<std::string>();
  // An empty content string is reported as skip, so callers see piece only when there is text to
  // append.
  return piece.empty() ? SseLineKind::skip : SseLineKind::piece;
}

}  // namespace peltrix::ai
