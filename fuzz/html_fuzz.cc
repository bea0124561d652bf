// libFuzzer target: the readers of rich content on arbitrary bytes, as stored
// HTML fragments and as Markdown. Nothing may crash, hang or leak, and what
// they produce must hold its promises: only http(s) and mailto links are
// clickable, no internal mark leaks into shown text, all text is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/util/text.h"
#include "features/common/html_fragment.h"
#include "features/common/rich_content.h"

namespace {

using namespace peltrix::common;

void check(bool condition) {
  if (!condition) std::abort();
}

bool hasMark(std::string_view text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xEF &&
        static_cast<unsigned char>(text[i + 1]) == 0xB7) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (third >= 0x90 && third <= 0xAF) return true;
    }
  }
  return false;
}

void checkInlines(const Inlines& inlines) {
  for (const Inline& run : inlines) {
    check(peltrix::util::isValidUtf8(run.text));
    check(!hasMark(run.text));
    check(!hasMark(run.fallback));
    if (!run.style.link.empty()) check(clickableLinkTarget(run.style.link) == run.style.link);
  }
}

void checkBlocks(const std::vector<Block>& blocks, int depth) {
  check(depth <= kMaxNesting + 1);
  for (const Block& block : blocks) {
    checkInlines(block.inlines);
    check(peltrix::util::isValidUtf8(block.text));
    check(!hasMark(block.text));
    checkBlocks(block.children, depth + 1);
    for (const ListItem& item : block.items) checkBlocks(item.blocks, depth + 1);
    for (const auto& row : block.rows) {
      for (const Inlines& cell : row) checkInlines(cell);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const RichDocument note = richContentDocument(bytes);
  checkBlocks(note.blocks, 0);
  check(peltrix::util::isValidUtf8(plainText(note)));
  const RichDocument reply = mathMarkdownDocument(bytes);
  checkBlocks(reply.blocks, 0);
  const std::string html = markdownToStyledHtml(bytes);
  check(peltrix::util::isValidUtf8(html));
  check(html.find("<script") == std::string::npos);
  // What the conversion writes reads back without trouble.
  checkBlocks(richContentDocument(html).blocks, 0);
  return 0;
}
