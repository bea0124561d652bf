// The chat client's own cost per streamed event: reading server-sent events
// from a loopback server (libcurl, line splitting, UTF-8 check, JSON of each
// event, handing each piece to the main-thread queue). The server runs on
// threads of its own; the CPU time reported is the client thread's alone.
// Goal: under 20 µs per event.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/models/chat_message.h"
#include "core/state/main_thread.h"
#include "features/ai_chat/ai_service.h"
#include "features/ai_chat/stream_lines.h"
#include "support/ai_test_server.h"

namespace {

using peltrix::ai::AiService;
using peltrix::ai::AiSettings;
using peltrix::testing::AiTestServer;
using peltrix::testing::ScriptedReply;

constexpr int kEvents = 10000;

// Token-sized pieces with some non-ASCII text, as a model streams them.
std::vector<std::string> pieces() {
  const char* words[] = {"The", " map", " has", " größere", " Äste", " —", " 思考", " 😀", "\n"};
  std::vector<std::string> result;
  for (int i = 0; i < kEvents; ++i) result.emplace_back(words[i % 9]);
  return result;
}

void reportPerEvent(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["per_event"] = benchmark::Counter(
      static_cast<double>(kEvents),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Decoding alone: the body cut into network-sized pieces.
void BM_DecodeSseEvents(benchmark::State& state) {
  const std::string body = peltrix::testing::sseChatEvents(pieces());
  const size_t cut = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    peltrix::ai::LineBuffer lines;
    size_t emitted = 0;
    std::string piece;
    for (size_t i = 0; i < body.size(); i += cut) {
      lines.feed(std::string_view(body).substr(i, cut), [&](std::string_view line) {
        if (peltrix::ai::readSseChatLine(line, piece) == peltrix::ai::SseLineKind::piece) {
          ++emitted;
        }
        return true;
      });
    }
    benchmark::DoNotOptimize(emitted);
  }
  reportPerEvent(state);
}
BENCHMARK(BM_DecodeSseEvents)->Arg(64)->Arg(16384)->Unit(benchmark::kMillisecond);

// The whole client over loopback. Arg 1: each event in its own HTTP chunk (a
// token per network write, as a model streams); arg 0: the body in one write.
void BM_StreamChatLoopback(benchmark::State& state) {
  AiTestServer server;
  ScriptedReply reply = ScriptedReply::sse("");
  if (state.range(0) == 1) {
    for (const auto& piece : pieces()) reply.chunk(peltrix::testing::sseChatLine(piece) + "\n");
    reply.chunk("data: [DONE]\n\n");
  } else {
    reply.chunk(peltrix::testing::sseChatEvents(pieces()));
  }
  server.always("POST", "/v1/chat/completions", reply);

  peltrix::state::QueueExecutor mainThread;
  AiService service(mainThread);
  AiSettings settings;
  settings.providerId = "ollama";
  settings.baseUrl = server.baseUrl() + "/v1";
  settings.model = "bench";
  const std::vector<peltrix::models::ChatMessage> messages = {
      peltrix::models::ChatMessage::userMessage("Stream, please.")};

  for (auto _ : state) {
    size_t received = 0;
    service.streamChatBlocking(messages, settings, [&](std::string piece) {
      // What streamChat does with each piece.
      mainThread.post([&received, piece = std::move(piece)] { received += piece.size(); });
    });
    mainThread.drain();
    benchmark::DoNotOptimize(received);
  }
  reportPerEvent(state);
}
BENCHMARK(BM_StreamChatLoopback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
