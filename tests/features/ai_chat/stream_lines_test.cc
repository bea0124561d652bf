/*
 * Tests the streaming pieces of a chat reply. Utf8StreamValidator checks UTF-8 across arbitrary
 * chunk boundaries. LineBuffer splits fed chunks into complete lines for a sink and throws
 * MalformedResponseException on malformed text, on a character cut at the end, or on too much
 * input without a line feed. readSseChatLine sorts one server-sent-events line into piece, done or
 * skip. The body is fed cut at every piece size, to show that results never depend on where chunks
 * end and that a sink returning false stops delivery.
 */
#include "features/ai_chat/stream_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peltrix::ai {
namespace {

// Feeds `body` in pieces of `size` bytes and collects the complete lines.
std::vector<std::string> linesOf(const std::string& body, size_t size) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  // The last piece may be shorter than size; substr clamps it to what is left.
  for (size_t i = 0; i < body.size(); i += size) {
    buffer.feed(std::string_view(body).substr(i, size), [&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    });
  }
  // finish runs its end-of-stream checks; the tail after the last line feed is not delivered as a
  // line, as the expected lines show.
  buffer.finish();
  return lines;
}

TEST(Utf8StreamValidatorTest, AcceptsEveryCutOfValidText) {
  // The text holds characters of every encoded length from one to four bytes.
  const std::string text = "a é € 😀 \xF4\x8F\xBF\xBF z";
  // cut takes every byte offset from 0 to the full size, so each multi-byte character is split at
  // every inner position.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8StreamValidator validator;
    EXPECT_TRUE(validator.feed(text.substr(0, cut))) << cut;
    EXPECT_TRUE(validator.feed(text.substr(cut))) << cut;
    // After both halves no character is left open.
    EXPECT_TRUE(validator.atCharacterBoundary()) << cut;
  }
}

TEST(Utf8StreamValidatorTest, RejectsMalformedSequences) {
  const char* cases[] = {
      "\x80",              // a continuation byte alone
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong two-byte form
      "\xE0\x80\x80",      // overlong three-byte form
      "\xED\xA0\x80",      // a surrogate
      "\xF0\x80\x80\x80",  // overlong four-byte form
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      "\xFF",
      "\xC3(",  // a lead byte without its continuation
  };
  for (const char* bytes : cases) {
    Utf8StreamValidator validator;
    EXPECT_FALSE(validator.feed(bytes)) << testing::PrintToString(std::string(bytes));
    // Once a feed has failed the validator stays failed, even for plain ASCII.
    EXPECT_FALSE(validator.feed("ok")) << "stays failed";
  }
}

TEST(LineBufferTest, SameLinesWhereverTheBodyIsCut) {
  const std::string body = "first é\r\n\nsecond 😀 line\nthird\nno feed at the end";
  // A CR before the LF stays in the line, the empty line between two feeds is delivered as "", and
  // the unterminated tail is not delivered at all.
  const std::vector<std::string> expected = {"first é\r", "", "second 😀 line", "third"};
  // Piece sizes run from 1 byte up to the whole body in one feed.
  for (size_t size = 1; size <= body.size(); ++size) {
    EXPECT_EQ(linesOf(body, size), expected) << "pieces of " << size;
  }
}

TEST(LineBufferTest, StopsWhereTheSinkSaysSo) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  const bool more = buffer.feed("a\nb\nc\n", [&](std::string_view line) {
    lines.emplace_back(line);
    // Returning false on "b" stops delivery before "c", and feed then reports false.
    return line != "b";
  });
  EXPECT_FALSE(more);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST(LineBufferTest, MalformedTextAndCutCharactersAreErrors) {
  const auto ignore = [](std::string_view) { return true; };
  {
    LineBuffer buffer;
    // The bad sequence is inside a complete line, so it is rejected there.
    EXPECT_THROW(buffer.feed("ok\nbad \xC3\x28\n", ignore), MalformedResponseException);
  }
  {
    // Malformed bytes after the last line feed are caught as they arrive.
    LineBuffer buffer;
    EXPECT_THROW(buffer.feed("ok\n\xFF", ignore), MalformedResponseException);
  }
  {
    LineBuffer buffer;
    // The text ends in the first two bytes of a three-byte character; feed accepts them since more
    // bytes may follow, and only finish rejects them.
    buffer.feed("tail \xE2\x82", ignore);
    EXPECT_THROW(buffer.finish(), MalformedResponseException);
  }
  {
    // With 8 passed to the constructor, 4 pending bytes plus 5 more without a line feed, 9 in all,
    // throw.
    LineBuffer buffer(8);
    buffer.feed("1234", ignore);
    EXPECT_THROW(buffer.feed("56789", ignore), MalformedResponseException);
  }
}

TEST(SseChatLineTest, ReadsOnlyContentOfDataLines) {
  // Blanks around a line and a trailing CR are ignored. "data:" must be followed by at least one
  // space. Only the first choice's non-empty string content counts. Anything else, including
  // truncated JSON and text after [DONE], is skipped rather than raised.
  const struct {
    const char* line;
    SseLineKind kind;
    const char* piece;
  } cases[] = {
      {R"(data: {"choices":[{"delta":{"content":"Hi"}}]})", SseLineKind::piece, "Hi"},
      {R"(   data: {"choices":[{"delta":{"content":" there "}}]}  )", SseLineKind::piece,
       " there "},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\r", SseLineKind::piece, "x"},
      {"data: [DONE]", SseLineKind::done, ""},
      {"  data: [DONE] ", SseLineKind::done, ""},
      {R"(data:{"choices":[{"delta":{"content":"no blank"}}]})", SseLineKind::skip, ""},
      {R"(data:  {"choices":[{"delta":{"content":"two blanks"}}]})", SseLineKind::piece,
       "two blanks"},
      {": keep-alive comment", SseLineKind::skip, ""},
      {"event: message", SseLineKind::skip, ""},
      {"id: 7", SseLineKind::skip, ""},
      {"", SseLineKind::skip, ""},
      {R"(data: {"choices":[{"delta":{"role":"assistant"}}]})", SseLineKind::skip, ""},
      {R"(data: {"choices":[{"delta":{"content":""}}]})", SseLineKind::skip, ""},
      {R"(data: {"choices":[{"delta":{"content":null}}]})", SseLineKind::skip, ""},
      {R"(data: {"choices":[{"delta":{"content":42}}]})", SseLineKind::skip, ""},
      {R"(data: {"choices":[{"delta":"text"}]})", SseLineKind::skip, ""},
      {R"(data: {"choices":["x"]})", SseLineKind::skip, ""},
      {R"(data: {"choices":[]})", SseLineKind::skip, ""},
      {R"(data: {"choices":{"0":{}}})", SseLineKind::skip, ""},
      {R"(data: {"object":"x"})", SseLineKind::skip, ""},
      {R"(data: ["choices"])", SseLineKind::skip, ""},
      {R"(data: {"choices":[{"delta":{"content":"cut)", SseLineKind::skip, ""},
      {"data: [DONE] and more", SseLineKind::skip, ""},
      {R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})",
       SseLineKind::piece, "a"},
  };
  for (const auto& c : cases) {
    std::string piece;
    EXPECT_EQ(readSseChatLine(c.line, piece), c.kind) << c.line;
    // piece is compared only for piece lines; for the other kinds its content is left unchecked.
    if (c.kind == SseLineKind::piece) {
      EXPECT_EQ(piece, c.piece) << c.line;
    }
  }
}

}  // namespace
}  // namespace peltrix::ai
