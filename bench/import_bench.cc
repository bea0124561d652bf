// Import speed of large generated files: a Freeplane map of up to 50,000
// nodes and an XMind 8 workbook of up to 20,000 topics. The complexity fit
// shows whether time grows linearly with the node count.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <string>
#include <vector>

#include "features/export/markdown_exporter.h"
#include "parsers/freeplane_parser.h"
#include "parsers/xmind_parser.h"
#include "support/freeplane_file_generator.h"

namespace {

// With a fan-out of 8, node 0 has children 1 to 8 and node 1 has children 9 to 16.
constexpr size_t kFanOut = 8;

// Children of node i are 8i+1 … 8i+8: a bushy tree about six levels deep.
template <typename Open, typename Close>
std::string writeTree(size_t count, Open open, Close close) {
  std::string out;
  struct Frame {
    size_t node;
    bool closing;
  };
  // An explicit stack instead of recursion. The root is always opened, even when `count` is 0.
  std::vector<Frame> stack{{0, false}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    if (frame.closing) {
      close(out, frame.node);
      continue;
    }
    const size_t first = frame.node * kFanOut + 1;
    // A node whose first child index reaches `count` is a leaf. `open` must then write its whole
    // element, since no closing frame is pushed for it.
    const bool hasChildren = first < count;
    open(out, frame.node, hasChildren);
    if (!hasChildren) continue;
    // The closing frame goes under the children, so it pops only after every child's subtree is
    // written.
    stack.push_back({frame.node, true});
    // Children are pushed last to first (k from 7 down to 0), so 8i+1 is popped and written first
    // and the output keeps index order.
    for (size_t k = kFanOut; k-- > 0;) {
      if (first + k < count) stack.push_back({first + k, false});
    }
  }
  return out;
}

std::string zipOf(const std::string& name, const std::string& content) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty in-memory buffer the archive is written into.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The extra reference keeps the buffer alive through zip_close, which writes the archive into it
  // and drops the archive's own reference.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // The content is passed without copying and is not freed by libzip (freep 0). It must stay alive
  // until zip_close.
  zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0),
               0);
  zip_close(archive);
  std::string bytes;
  zip_source_open(buffer);
  char chunk[65536];
  // Read back in 64 KiB chunks until the read returns 0 at the end, or a negative count on error.
  for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::string xmindFile(size_t count) {
  std::string body = writeTree(
      count,
      [](std::string& out, size_t i, bool hasChildren) {
        const std::string id = std::to_string(i);
        out += "<topic id=\"t" + id + "\" timestamp=\"1700000000000\"><title>Topic " + id +
               " with some words</title>";
        // Markers on every 7th topic, with priority 1 to 9: topic 63 gets priority-1 (63 % 9 = 0)
        // and, as a multiple of 9, a label too.
        if (i % 7 == 0) {
          out += "<marker-refs><marker-ref marker-id=\"priority-" + std::to_string(i % 9 + 1) +
                 "\"/></marker-refs>";
        }
        if (i % 9 == 0) out += "<labels><label>label " + id + "</label></labels>";
        if (i % 10 == 0) {
          out += "<notes><plain>n</plain><html><xhtml:p>Note " + id + "</xhtml:p></html></notes>";
        }
        // A parent leaves its children list open for the closing frame. A leaf closes its topic at
        // once.
        if (hasChildren) {
          out += "<children><topics type=\"attached\">";
        } else {
          out += "</topic>";
        }
      },
      [](std::string& out, size_t) { out += "</topics></children></topic>"; });
  return zipOf("content.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xmap-content "
               "xmlns=\"urn:xmind:xmap:xmlns:content:2.0\" "
               "xmlns:xhtml=\"http://www.w3.org/1999/xhtml\"><sheet id=\"s1\">" +
                   body + "<title>Sheet 1</title></sheet></xmap-content>");
}

void BM_ImportFreeplane(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::string file = peltrix::testing::generateFreeplaneFile(count);
  const peltrix::parsers::FreeplaneParser parser;
  for (auto _ : state) {
    auto map = parser.parse(file, "bench.mm");
    // Checks that parser and generator agree on the node count, so a broken parse cannot pass as a
    // fast one.
    if (map.nodes.size() != count) state.SkipWithError("wrong node count");
    benchmark::DoNotOptimize(map);
  }
  // Together with Complexity(oN), the times at 12,500, 25,000 and 50,000 are fitted against N.
  state.SetComplexityN(state.range(0));
  state.counters["nodes"] = static_cast<double>(count);
  state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_ImportFreeplane)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// What "peltrix-cli convert big.mm big.md" does after reading the file:
// parse, then write Markdown.
void BM_ConvertFreeplaneToMarkdown(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::string file = peltrix::testing::generateFreeplaneFile(count);
  const peltrix::parsers::FreeplaneParser parser;
  const peltrix::exporting::MarkdownExporter exporter;
  for (auto _ : state) {
    // Parsing stays inside the timed loop, so this measures parse plus export.
    std::string markdown = exporter.exportMap(parser.parse(file, "bench.mm"));
    benchmark::DoNotOptimize(markdown.data());
  }
  state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_ConvertFreeplaneToMarkdown)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ImportXMind(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::string file = xmindFile(count);
  const peltrix::parsers::XMindParser parser;
  for (auto _ : state) {
    auto maps = parser.parseAsSeparateMaps(file, "bench.xmind");
    // Only the first map is checked, since the generated workbook has one sheet.
    if (maps.front().nodes.size() != count) state.SkipWithError("wrong node count");
    benchmark::DoNotOptimize(maps);
  }
  state.SetComplexityN(state.range(0));
  state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_ImportXMind)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
