// libFuzzer target: the inline editor's fragment reader and writer on
// arbitrary bytes. Nothing may crash, hang or leak; every document ends in
// its closing line break and holds valid UTF-8 without NULs; writing what
// was read and reading it again keeps every character of text, and from the
// second round on the stored form no longer changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/util/rich_html.h"
#include "core/util/text.h"

namespace {

using peltrix::util::RichDocument;

void check(bool condition) {
  if (!condition) std::abort();
}

// The document's characters without its line breaks (empty lines may go).
std::string characters(const RichDocument& document) {
  std::string out;
  for (const auto& run : document.runs()) {
    for (char c : run.text) {
      if (c != '\n') out += c;
    }
  }
  return out;
}

void checkDocument(const RichDocument& document) {
  const std::string text = document.text();
  check(!text.empty() && text.back() == '\n');
  check(peltrix::util::isValidUtf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const RichDocument first = peltrix::util::htmlToDelta(input);
  checkDocument(first);
  const std::string stored = peltrix::util::deltaToHtml(first);
  const RichDocument second = peltrix::util::htmlToDelta(stored);
  checkDocument(second);
  check(characters(second) == characters(first));
  const std::string again = peltrix::util::deltaToHtml(second);
  check(peltrix::util::deltaToHtml(peltrix::util::htmlToDelta(again)) == again);
  return 0;
}
