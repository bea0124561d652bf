// Reading one large model reply (about 200 KB, some 1,500 edits) through each
// strategy's pipeline: a clean fenced reply, one with the mistakes the
// repairs exist for, and one that only the last Gemma reader understands.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "features/ai_chat/models/map_edit.h"
#include "features/ai_chat/models/strategies/default_strategy.h"
#include "features/ai_chat/models/strategies/gemma4_strategy.h"
#include "features/ai_chat/models/strategies/mistral_strategy.h"
#include "features/ai_chat/models/strategies/qwen25_strategy.h"

namespace {

using peltrix::ai::ModelStrategy;

constexpr std::size_t kTargetBytes = 200 * 1024;

std::string id(std::size_t i) {
  char buffer[16];
  // Prints the scattered index as eight zero-padded lowercase hex digits; the modulus keeps the
  // value below 0xffffffff, so eight digits always suffice and the 16-byte buffer holds them plus
  // the terminator (i = 0 gives "00000000").
  std::snprintf(buffer, sizeof buffer, "%08zx", i * 2654435761u % 0xffffffffu);
  return buffer;
}

// A fenced reply with prose around it, edits of every action.
std::string cleanReply() {
  std::string reply = "Here are my suggestions for the map:\n\n```json\n{\"mapEdits\":[\n";
  // The size is checked before each edit is added, so the finished reply runs slightly past
  // kTargetBytes by one edit plus the closing text.
  for (std::size_t i = 0; reply.size() < kTargetBytes; ++i) {
    // A comma goes before every edit except the first, so the array never ends with a trailing
    // comma.
    if (i) reply += ",\n";
    // Cycles through four actions; each appendDetail targets the temp id of the addChild just
    // before it, so i = 5 appends to "t4".
    switch (i % 4) {
      case 0:
        reply += R"(  {"action":"addChild","parentId":")" + id(i) + R"(","text":"Subtopic )" +
                 std::to_string(i) + R"(","tempId":"t)" + std::to_string(i) + "\"}";
        break;
      case 1:
        reply += R"(  {"action":"appendDetail","nodeId":"t)" + std::to_string(i - 1) +
                 R"(","text":"A short factual definition of the subtopic, in one sentence."})";
        break;
      case 2:
        // This action uses the bracketed form of the id.
        reply += R"(  {"action":"appendNote","nodeId":"[)" + id(i) +
                 R"(]","text":"A longer analysis with caveats and a cited source, as notes go."})";
        break;
      default:
        reply += R"(  {"action":"setLink","nodeId":")" + id(i) +
                 R"(","url":"https://example.org/reference/)" + std::to_string(i) + "\"}";
        break;
    }
  }
  // Closes the array, the object and the fence, then adds prose after them.
  return reply + "\n]}\n```\n\nLet me know if you want more.";
}

// The same edits with a comment line every ten, a missing comma inside every
// fifth object and a numbered action every seventh: the strict reader fails
// on the whole and the tolerant reader walks it.
std::string damagedReply() {
  std::string reply = "```json\n{\"mapEdits\":[\n";
  for (std::size_t i = 0; reply.size() < kTargetBytes; ++i) {
    if (i) reply += ",\n";
    // The comment line also comes before the very first object, since 0 % 10 == 0.
    if (i % 10 == 0) reply += "  // next group\n";
    // Indices 0, 7, 14 and so on carry the numbered action.
    const std::string action = i % 7 == 0 ? "3. appendNote" : "appendNote";
    // When i % 5 == 0, a newline and indent replace the comma between nodeId and text; i = 0 gets
    // all three kinds of damage at once.
    reply += "  {\"action\":\"" + action + "\",\"nodeId\":\"" + id(i) + "\"" +
             (i % 5 == 0 ? "\n   " : ",") +
             "\"text\":\"Analysis of the node with enough words to be realistic.\"}";
  }
  return reply + "\n]}\n```";
}

// The alternate schema under a misspelt key, with bare ids.
std::string alternateReply() {
  // There is no fence, and the key is capitalised; each tempId below is an unquoted t-number, so
  // the text is not valid JSON.
  std::string reply = "Output:\n{\"MapEdits\": [\n";
  for (std::size_t i = 0; reply.size() < kTargetBytes; ++i) {
    if (i) reply += ",\n";
    reply += "  {\"action\": \"add_child\", \"parent\": \"" + id(i) +
             "\", \"content\": \"A subtopic written in the model's own schema\", \"tempId\": t" +
             std::to_string(i) + "}";
  }
  return reply + "\n]}";
}

// Only parseMapEdits is timed. The edits counter keeps the count from the last iteration, or 0
// when parsing returned nothing. SetBytesProcessed turns the reply size into a throughput figure.
void readReply(benchmark::State& state, const ModelStrategy& strategy, const std::string& reply) {
  std::size_t edits = 0;
  for (auto _ : state) {
    auto result = strategy.parseMapEdits(reply);
    edits = result ? result->size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["edits"] = static_cast<double>(edits);
  state.counters["KB"] = static_cast<double>(reply.size()) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

void BM_CleanReply_Default(benchmark::State& state) {
  // The function-local static builds the reply once, on the first call and outside the timed loop;
  // each benchmark function keeps its own copy.
  static const std::string reply = cleanReply();
  readReply(state, peltrix::ai::DefaultStrategy::instance(), reply);
}
void BM_CleanReply_Qwen(benchmark::State& state) {
  static const std::string reply = cleanReply();
  readReply(state, peltrix::ai::Qwen25Strategy::instance(), reply);
}
void BM_CleanReply_Mistral(benchmark::State& state) {
  static const std::string reply = cleanReply();
  readReply(state, peltrix::ai::MistralStrategy::instance(), reply);
}
void BM_CleanReply_Gemma(benchmark::State& state) {
  static const std::string reply = cleanReply();
  readReply(state, peltrix::ai::Gemma4Strategy::instance(), reply);
}
void BM_DamagedReply_Mistral(benchmark::State& state) {
  static const std::string reply = damagedReply();
  readReply(state, peltrix::ai::MistralStrategy::instance(), reply);
}
void BM_DamagedReply_Qwen(benchmark::State& state) {
  static const std::string reply = damagedReply();
  readReply(state, peltrix::ai::Qwen25Strategy::instance(), reply);
}
void BM_AlternateReply_Gemma(benchmark::State& state) {
  static const std::string reply = alternateReply();
  readReply(state, peltrix::ai::Gemma4Strategy::instance(), reply);
}

// No iteration count is fixed here, so the library picks one for each benchmark.
BENCHMARK(BM_CleanReply_Default)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanReply_Qwen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanReply_Mistral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanReply_Gemma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DamagedReply_Mistral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DamagedReply_Qwen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlternateReply_Gemma)->Unit(benchmark::kMillisecond);

}  // namespace
