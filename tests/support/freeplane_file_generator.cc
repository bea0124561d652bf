/*
 * Writes the tree depth first with an explicit stack instead of recursion. Each popped open frame
 * writes its node, and when the node has children it pushes a closing frame beneath them, so the
 * </node> lands after its last descendant.
 */
#include "support/freeplane_file_generator.h"

#include <vector>

namespace peltrix::testing {

namespace {

constexpr std::size_t kFanOut = 8;

void openNode(std::string& out, std::size_t i, bool hasChildren) {
  const std::string id = std::to_string(i);
  out += "<node TEXT=\"Topic " + id + " with some words\" ID=\"ID_" + id +
         "\" CREATED=\"1700000000000\" MODIFIED=\"1700000000" + std::to_string(i % 1000) + "\"" +
         (i % 5 == 0 ? " STYLE=\"bubble\" COLOR=\"#336699\"" : "") + ">";
  if (i % 4 == 0) out += "<icon BUILTIN=\"full-" + std::to_string(i % 9 + 1) + "\"/>";
  if (i % 6 == 0) out += "<attribute NAME=\"owner\" VALUE=\"team " + id + "\"/>";
  if (i % 10 == 0) {
    out += "<richcontent TYPE=\"NOTE\"><html><head/><body><p>Note for <b>" + id +
           "</b></p></body></html></richcontent>";
  }
  // For i of 7 or more, i / 2 is below i and so below nodeCount, which means the target ID is
  // always written.
  if (i % 50 == 7) out += "<arrowlink DESTINATION=\"ID_" + std::to_string(i / 2) + "\"/>";
  if (!hasChildren) out += "</node>";
}

}  // namespace

std::string generateFreeplaneFile(std::size_t nodeCount) {
  std::string out = "<map version=\"freeplane 1.11.5\">";
  struct Frame {
    std::size_t node;
    bool closing;
  };
  std::vector<Frame> stack{{0, false}};
  while (nodeCount > 0 && !stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    if (frame.closing) {
      out += "</node>";
      continue;
    }
    // The children of node i start at 8i+1. With nodeCount 10, node 0 has children 1..8, node 1
    // has only 9, and node 2 is a leaf.
    const std::size_t first = frame.node * kFanOut + 1;
    const bool hasChildren = first < nodeCount;
    openNode(out, frame.node, hasChildren);
    if (!hasChildren) continue;
    stack.push_back({frame.node, true});
    // Pushed in reverse so they pop in ascending order, above the closing frame that follows them.
    for (std::size_t k = kFanOut; k-- > 0;) {
      if (first + k < nodeCount) stack.push_back({first + k, false});
    }
  }
  out += "</map>";
  return out;
}

}  // namespace peltrix::testing
