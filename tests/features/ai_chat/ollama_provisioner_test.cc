/*
 * Tests OllamaProvisioner end to end: a real OllamaClient talks to a loopback AiTestServer whose
 * handler scripts the /api/tags and /api/pull replies, and the real installer runs against shell
 * scripts placed on a FakePath. Provisioning runs on worker threads that post work to a
 * QueueExecutor. The fixture drains that queue on the test thread, recording every published
 * ProvisionState and every completion callback. Each test then checks the sequence of phases, the
 * progress fields, the commands the fake programs logged to calls.log and the requests the server
 * saw. Teardown destroys the provisioner first, then waits for workers, then drains the queue.
 */
#include "features/ai_chat/ollama_provisioner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/primitives.h"
#include "core/util/secure_bytes.h"
#include "core/util/text.h"
#include "features/ai_chat/friendly_ollama_error.h"
#include "support/ai_test_server.h"
#include "support/fake_path.h"
#include "support/temp_dir.h"
#include "support/tls_file_server.h"

namespace peltrix::ai {
namespace {

using namespace std::chrono_literals;
using testing::AiTestServer;
using testing::FakePath;
using testing::RecordedRequest;
using testing::ScopedEnv;
using testing::ScriptedReply;

constexpr const char* kModel = "qwen2.5:7b";

// Hex-encodes the SHA-256 of the text; the install test uses it to give the installer the exact
// digest of the script it will download, so the digest check passes.
std::string sha256Hex(const std::string& text) {
  const util::SecureBytes digest = crypto::sha256(crypto::asBytes(text));
  return util::toHex(digest.data(), digest.size());
}

// The real client against a loopback server, the real installer with fake
// system programs on a PATH of the test's own, and a queue for the main thread.
class OllamaProvisionerTest : public ::testing::Test {
 protected:
  // Real sh and curl are linked in so the real installer can run them. The fake systemctl logs its
  // arguments and creates the "started" file, which serve() watches to stop answering 503.
  void SetUp() override {
    fake_.linkReal("sh");
    fake_.linkReal("curl");
    // With an empty blocked name the wait in the fake which only triggers for an empty first
    // argument, so in practice which never blocks.
    setWhich("");
    // The service starts when asked to: from then on the server answers.
    fake_.script("systemctl", "echo \"systemctl $*\" >> '" + calls().string() + "'\n: > '" +
                                  started().string() + "'\nexit 0");
    fake_.activate();
  }

  void TearDown() override {
    // The provisioner goes first so that its workers can wind down; the destroyed-provisioner test
    // shows that destroying it breaks off a hanging pull.
    provisioner_.reset();
    // No worker may outlive the queue it posts to.
    waitForWorkers();
    // Draining last runs any callbacks the workers posted while every fixture member they touch
    // still exists.
    mainThread_.drain();
  }

  std::filesystem::path calls() const { return fake_.work() / "calls.log"; }
  std::filesystem::path started() const { return fake_.work() / "started"; }
  std::filesystem::path gate() const { return fake_.work() / "gate"; }
  // The provisioner is given this /v1 URL, yet the pull failure text shows it posts to /api/pull
  // at the server root.
  std::string localUrl() const { return server_.baseUrl() + "/v1"; }

  // A "which" that, asked about `blockedName`, waits until the gate opens.
  void setWhich(const std::string& blockedName) {
    const std::string real = fake_.realProgram("which").string();
    // When the first argument equals blockedName, the script loops up to 1000 times with a 0.02 s
    // sleep (about 20 s) until the gate file exists, then execs the real which. The listener in
    // make() writes the gate only after calling cancel(), so a blocked which returns only after
    // the cancel.
    fake_.script("which", "if [ \"$1\" = '" + blockedName + "' ]; then\n  i=0\n  while [ ! -e '" +
                              gate().string() +
                              "' ] && [ $i -lt 1000 ]; do i=$((i + 1)); /bin/sleep 0.02; done\n" +
                              "fi\nexec '" + real + "' \"$@\"");
  }
  // This ollama only logs its arguments, so the tests can see from callLines() whether the
  // provisioner ever ran it.
  void fakeOllama() { fake_.script("ollama", "echo \"ollama $*\" >> '" + calls().string() + "'"); }

  // /api/tags: 503 until the service is started (when `needsStart`), then the
  // installed models; /api/pull: `pull`.
  void serve(bool needsStart, std::vector<std::pair<std::string, long long>> installed,
             ScriptedReply pull) {
    // needsStart, installed and pull are captured by value, so the handler stays valid after
    // serve() returns and for every later request.
    server_.setHandler([this, needsStart, installed, pull](const RecordedRequest& request) {
      if (request.path == "/api/tags") {
        // The "started" file appears only once the fake systemctl has run.
        if (needsStart && !std::filesystem::exists(started())) {
          return ScriptedReply::error(503, "Service Unavailable");
        }
        return ScriptedReply::json(testing::ollamaTagsBody(installed));
      }
      if (request.path == "/api/pull") return pull;
      return ScriptedReply::error(404, "Not Found");
    });
  }

  // By default the provisioner makes 40 reachability polls 10 ms apart. The installer is built
  // from installerConfig_, so a test must fill in scriptUrl and scriptSha256 before calling
  // make().
  void make(ProvisionTiming timing = {40, 10ms}) {
    auto installer = OllamaInstaller::forPlatform(std::make_shared<platform::SpawnProcessRunner>(),
                                                  installerConfig_);
    provisioner_ = std::make_unique<OllamaProvisioner>(std::make_shared<OllamaClient>(),
                                                       std::move(installer), mainThread_, timing);
    // Every published state is recorded. When cancelWhen_ matches, it is cleared first so the
    // cancel fires only once. The gate is opened after cancel(), so a worker held in the fake
    // which resumes and can then see the cancel.
    subscription_ = provisioner_->listen([this](const ProvisionState& state) {
      states_.push_back(state);
      if (cancelWhen_ && cancelWhen_(state)) {
        cancelWhen_ = nullptr;
        provisioner_->cancel();
        testing::writeTextFile(gate(), "");
      }
    });
  }

  // The completion callback appends to done_, and finish() requires exactly one entry.
  void start(const std::string& baseUrl, const std::string& model = kModel) {
    provisioner_->provision(baseUrl, model, [this](bool ready) { done_.push_back(ready); });
  }

  // runningWorkers() is static, so this waits for the workers of every provisioner, including ones
  // already destroyed. The 20 s cap keeps a stuck worker from hanging the suite.
  static void waitForWorkers() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (OllamaProvisioner::runningWorkers() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  }

  // Runs the main loop until provisioning reports its end and its worker is gone.
  void finish() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (done_.empty() && std::chrono::steady_clock::now() < deadline) {
      // drain() returning 0 means nothing was queued, and only then does the loop sleep, so bursts
      // of posted states are handled without delay.
      if (mainThread_.drain() == 0) std::this_thread::sleep_for(1ms);
    }
    // After the completion, workers may still post work. Waiting and draining again lets a second
    // completion show up and fail the size check.
    waitForWorkers();
    mainThread_.drain();
    ASSERT_EQ(done_.size(), 1u) << "provisioning did not end";
  }

  // Runs the main loop until the pull's first line has arrived.
  bool runUntilDownloading() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (mainThread_.drain() == 0) std::this_thread::sleep_for(1ms);
      for (const ProvisionState& state : states_) {
        if (state.stage == "downloading") return true;
      }
    }
    return false;
  }

  // Runs of equal phases collapse into one entry; for example, the six pulling states in the first
  // test count as a single Phase::pulling.
  std::vector<ProvisionPhase> phases() const {
    std::vector<ProvisionPhase> result;
    for (const ProvisionState& state : states_) {
      if (result.empty() || result.back() != state.phase) result.push_back(state.phase);
    }
    return result;
  }

  size_t requestsTo(const std::string& path) const {
    size_t count = 0;
    // The bool comparison adds 0 or 1.
    for (const RecordedRequest& request : server_.requests()) count += request.path == path;
    return count;
  }

  std::vector<std::string> callLines() const {
    // A missing log means no fake program that logs was ever run.
    if (!std::filesystem::exists(calls())) return {};
    std::vector<std::string> lines = util::split(testing::readTextFile(calls()), '\n');
    // Each logged line ends in a newline, so split leaves an empty last piece, which is dropped.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  FakePath fake_;
  AiTestServer server_;
  state::QueueExecutor mainThread_;
  OllamaInstallerConfig installerConfig_;
  std::unique_ptr<OllamaProvisioner> provisioner_;
  state::Subscription subscription_;
  std::vector<ProvisionState> states_;
  std::vector<bool> done_;
  std::function<bool(const ProvisionState&)> cancelWhen_;
};

// Five progress lines. The downloading entries are given total first, then completed, as the
// expected {"downloading", 100, 1000} in the first test shows.
std::string pullBody() {
  return testing::ollamaPullBody({{"pulling manifest"},
                                  {"downloading", 1000, 100},
                                  {"downloading", 1000, 600},
                                  {"verifying sha256 digest"},
                                  {"success"}});
}

using Phase = ProvisionPhase;

// Holds just stage, completed and total so the pulling states compare as one vector; operator<<
// lets gtest print a mismatch readably.
struct Progress {
  std::string stage;
  std::optional<std::int64_t> completed;
  std::optional<std::int64_t> total;
  bool operator==(const Progress&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Progress& p) {
  return out << p.stage << " " << (p.completed ? std::to_string(*p.completed) : "-") << "/"
             << (p.total ? std::to_string(*p.total) : "-");
}

TEST_F(OllamaProvisionerTest, StartsTheServiceThenPullsWithProgress) {
  fakeOllama();
  // Another model is installed, so kModel still needs a pull. The tags endpoint answers 503 until
  // systemctl runs, and the pull reply is delivered in chunks.
  serve(/*needsStart=*/true, {{"other:1b", 5}}, ScriptedReply::ndjson(pullBody()).chunkEvery(5));
  make();
  start(localUrl());
  finish();

  EXPECT_EQ(done_, std::vector<bool>{true});
  EXPECT_EQ(phases(),
            (std::vector<Phase>{Phase::checking, Phase::starting, Phase::pulling, Phase::ready}));
  EXPECT_EQ(states_.front().model, kModel);

  // Running once the service answers, before the pull begins.
  const auto firstStarting = std::find_if(states_.begin(), states_.end(),
                                          [](const auto& s) { return s.phase == Phase::starting; });
  ASSERT_NE(firstStarting, states_.end());
  // The first starting state comes before the service answers, so it is not running, while the
  // state just before the first pulling one already is.
  EXPECT_FALSE(firstStarting->running);
  EXPECT_TRUE(std::prev(std::find_if(states_.begin(), states_.end(), [](const auto& s) {
                return s.phase == Phase::pulling;
              }))->running);

  std::vector<Progress> pulling;
  for (const ProvisionState& state : states_) {
    if (state.phase == Phase::pulling)
      pulling.push_back({state.stage, state.completed, state.total});
  }
  // A line without counts keeps the last ones.
  EXPECT_EQ(pulling, (std::vector<Progress>{{"pulling manifest", {}, {}},
                                            {"pulling manifest", {}, {}},
                                            {"downloading", 100, 1000},
                                            {"downloading", 600, 1000},
                                            {"verifying sha256 digest", 600, 1000},
                                            {"success", 600, 1000}}));
  for (const ProvisionState& state : states_) {
    if (state.phase == Phase::starting) {
      EXPECT_EQ(state.stage, "starting service");
      EXPECT_TRUE(state.installed);
    }
    if (state.phase == Phase::pulling) {
      EXPECT_TRUE(state.running);
    }
  }
  const ProvisionState& last = states_.back();
  EXPECT_EQ(last.phase, Phase::ready);
  EXPECT_TRUE(last.installed && last.running && last.modelPresent);
  EXPECT_FALSE(last.error.has_value());
  EXPECT_EQ(provisioner_->value(), last);

  // Without pkexec, the user's service was started; ollama itself was not run.
  EXPECT_EQ(callLines(), std::vector<std::string>{"systemctl --user start ollama"});
  // Exactly one pull, and it is the last request, so no tags check follows it.
  EXPECT_EQ(requestsTo("/api/pull"), 1u);
  EXPECT_EQ(server_.requests().back().path, "/api/pull");
}

TEST_F(OllamaProvisionerTest, InstallsOllamaWhenItIsMissing) {
  // The install script "installs" ollama on the test's PATH.
  const std::string script = "printf '#!/bin/sh\\nexit 0\\n' > '" +
                             (fake_.dir() / "ollama").string() + "'\n/bin/chmod 755 '" +
                             (fake_.dir() / "ollama").string() + "'\n";
  testing::TlsFileServer files;
  files.serve("/install.sh", script);
  // The real curl trusts the local TLS server through this CA bundle, and TMPDIR keeps the
  // download inside a temporary directory.
  ScopedEnv caBundle("CURL_CA_BUNDLE", files.certificateFile().string());
  testing::TempDir downloads;
  ScopedEnv tmpdir("TMPDIR", downloads.path().string());
  // sudo fails, and the install still succeeds.
  fake_.script("sudo", "exit 1");
  installerConfig_.scriptUrl = files.baseUrl() + "/install.sh";
  installerConfig_.scriptSha256 = sha256Hex(script);
  serve(/*needsStart=*/false, {}, ScriptedReply::ndjson(pullBody()));
  make();
  start(localUrl());
  finish();

  EXPECT_EQ(done_, std::vector<bool>{true});
  EXPECT_EQ(phases(),
            (std::vector<Phase>{Phase::checking, Phase::installing, Phase::pulling, Phase::ready}));
  std::vector<std::string> stages;
  for (const ProvisionState& state : states_) {
    // Only the installer stages reported before ollama counts as installed are collected.
    if (state.phase == Phase::installing && !state.installed) stages.push_back(state.stage);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"starting installer", "checking", "running installer",
                                              "done"}));
  // Installed once the installer is done, before the pull begins.
  const auto firstPulling = std::find_if(states_.begin(), states_.end(),
                                         [](const auto& s) { return s.phase == Phase::pulling; });
  ASSERT_NE(firstPulling, states_.begin());
  EXPECT_TRUE(std::prev(firstPulling)->installed);
  EXPECT_TRUE(std::filesystem::exists(fake_.dir() / "ollama"));
  // The installer fetched the script once and nothing else from the file server.
  EXPECT_EQ(files.requestedPaths(), std::vector<std::string>{"/install.sh"});
}

TEST_F(OllamaProvisionerTest, AModelAlreadyPresentSkipsInstallStartAndPull) {
  fakeOllama();
  // The requested model is already listed, so no program runs and no pull is made.
  serve(/*needsStart=*/false, {{kModel, 4683087332}}, ScriptedReply::ndjson(pullBody()));
  make();
  start(localUrl());
  finish();

  EXPECT_EQ(done_, std::vector<bool>{true});
  EXPECT_EQ(phases(), (std::vector<Phase>{Phase::checking, Phase::ready}));
  EXPECT_TRUE(states_.back().installed && states_.back().running && states_.back().modelPresent);
  EXPECT_TRUE(callLines().empty());
  EXPECT_EQ(requestsTo("/api/pull"), 0u);
}

TEST_F(OllamaProvisionerTest, ARemoteServerThatIsDownFailsWithoutStartingAnything) {
  fakeOllama();
  std::string closed;
  {
    // Not "local" by its name, so nothing is installed or started for it.
    AiTestServer gone;
    // The port belongs to a server that has just been destroyed, so connecting to it fails.
    closed = "http://127.0.0.2:" + std::to_string(gone.port()) + "/v1";
  }
  // Plain http to a public host is never even tried.
  for (const std::string& url : {closed, std::string("http://203.0.113.7:11434/v1")}) {
    SCOPED_TRACE(url);
    // Records are reset for each URL; make() replaces the provisioner and its subscription on each
    // pass.
    states_.clear();
    done_.clear();
    make();
    start(url);
    finish();
    EXPECT_EQ(done_, std::vector<bool>{false});
    EXPECT_EQ(phases(), (std::vector<Phase>{Phase::checking, Phase::failed}));
    const ProvisionState& last = states_.back();
    EXPECT_EQ(last.error, "Could not reach remote Ollama at " + url);
    EXPECT_EQ(last.details, last.error);
    // A remote server counts as installed but not running, since nothing local is checked.
    EXPECT_TRUE(last.installed);
    EXPECT_FALSE(last.running);
  }
  EXPECT_TRUE(callLines().empty());
}

TEST_F(OllamaProvisionerTest, APullErrorFailsWithTheRawTextAsDetails) {
  fakeOllama();
  const std::string raw = "pull model manifest: file does not exist";
  serve(/*needsStart=*/false, {},
        ScriptedReply::ndjson("{\"status\":\"pulling manifest\"}\n{\"error\":\"" + raw + "\"}\n"));
  make();
  start(localUrl());
  finish();

  EXPECT_EQ(done_, std::vector<bool>{false});
  EXPECT_EQ(phases(), (std::vector<Phase>{Phase::checking, Phase::pulling, Phase::failed}));
  const ProvisionState& last = states_.back();
  EXPECT_EQ(last.error, raw);
  EXPECT_EQ(last.details, raw);
  EXPECT_FALSE(last.modelPresent);
  const FriendlyOllamaError friendly = friendlyOllamaError(*last.error, localUrl());
  EXPECT_EQ(friendly.message,
            "Ollama doesn't have that model tag. The registry may not host it yet.");
  EXPECT_EQ(friendly.details, raw);
}

TEST_F(OllamaProvisionerTest, AFailedPullRequestFailsWithItsText) {
  fakeOllama();
  serve(/*needsStart=*/false, {}, ScriptedReply::error(500, "Internal Server Error"));
  make();
  start(localUrl());
  finish();

  EXPECT_EQ(done_, std::vector<bool>{false});
  const ProvisionState& last = states_.back();
  EXPECT_EQ(last.phase, Phase::failed);
  ASSERT_TRUE(last.error.has_value());
  // The error names the pull URL at the server root, without /v1.
  EXPECT_NE(last.error->find("POST " + server_.baseUrl() + "/api/pull failed: "), std::string::npos)
      << *last.error;
  EXPECT_EQ(friendlyOllamaError(*last.error, localUrl()).message,
            "Ollama returned a server error. Try again shortly.");
}

TEST_F(OllamaProvisionerTest, AServiceThatNeverAnswersFailsAfterTheLastPoll) {
  fakeOllama();
  // The service "starts" but the server keeps refusing.
  server_.setHandler([](const RecordedRequest&) { return ScriptedReply::error(503, "no"); });
  make({/*reachabilityPolls=*/5, /*pollInterval=*/5ms});
  start(localUrl());
  finish();

  EXPECT_EQ(done_, std::vector<bool>{false});
  EXPECT_EQ(phases(), (std::vector<Phase>{Phase::checking, Phase::starting, Phase::failed}));
  EXPECT_EQ(states_.back().error, "Ollama did not become reachable after install.");
  // One check before starting, then exactly the configured polls.
  EXPECT_EQ(requestsTo("/api/tags"), 1u + 5u);
}

TEST_F(OllamaProvisionerTest, CancellingEndsInCanceledAtEveryStep) {
  fakeOllama();
  fake_.script("sudo", "exit 1");
  // Each case sets up a step that holds the worker, names the state on which to cancel, and gives
  // the phase expected just before canceled.
  const struct {
    const char* name;
    // Set up the step, and say when to cancel.
    std::function<void()> arrange;
    std::function<bool(const ProvisionState&)> when;
    Phase lastPhaseBefore;
  } cases[] = {
      {"while installing",
       [this] {
         // fakeOllama() ran just before arrange(), so removing ollama here forces the install
         // path.
         fake_.remove("ollama");
         // Held between the installer's first step and its download.
         setWhich("pkexec");
         serve(false, {}, ScriptedReply::ndjson(pullBody()));
       },
       [](const ProvisionState& s) { return s.phase == Phase::installing; }, Phase::installing},
      {"between install and the reachability check",
       [this] {
         // Held while asking whether ollama is installed.
         setWhich("ollama");
         serve(false, {}, ScriptedReply::ndjson(pullBody()));
       },
       [](const ProvisionState& s) { return s.phase == Phase::checking; }, Phase::checking},
      {"while waiting for the service",
       [this] {
         server_.setHandler([](const RecordedRequest&) { return ScriptedReply::error(503, "no"); });
       },
       [](const ProvisionState& s) { return s.phase == Phase::starting; }, Phase::starting},
      {"while pulling",
       [this] { serve(false, {}, ScriptedReply::ndjson("{\"status\":\"downloading\"}\n").hang()); },
       // Once the first line is in, the server is holding the rest back.
       [](const ProvisionState& s) { return s.stage == "downloading"; }, Phase::pulling},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the gate closed and the service not yet started; remove() does nothing
    // when the file is missing.
    std::filesystem::remove(gate());
    std::filesystem::remove(started());
    setWhich("");
    fakeOllama();
    c.arrange();
    states_.clear();
    done_.clear();
    // Far more polls than the test would wait for: only the cancel ends it.
    make({/*reachabilityPolls=*/100000, /*pollInterval=*/20ms});
    cancelWhen_ = c.when;
    start(localUrl());
    finish();

    EXPECT_EQ(done_, std::vector<bool>{false});
    ASSERT_GE(states_.size(), 2u);
    EXPECT_EQ(states_.back().phase, Phase::canceled);
    EXPECT_EQ(states_[states_.size() - 2].phase, c.lastPhaseBefore);
    EXPECT_FALSE(states_.back().error.has_value());
  }
  // The cancelled pull's connection was closed.
  EXPECT_TRUE(server_.waitForHangups(1, 5s));
}

TEST_F(OllamaProvisionerTest, ANewerProvisioningSupersedesTheOlder) {
  fakeOllama();
  server_.setHandler([](const RecordedRequest& request) {
    if (request.path == "/api/tags") return ScriptedReply::json(testing::ollamaTagsBody({}));
    // The first model's pull never ends; the second's does.
    if (request.body.find("first:1b") != std::string::npos) {
      // hang() keeps the connection open after the first line, so this pull never ends on its own.
      return ScriptedReply::ndjson("{\"status\":\"downloading\"}\n").hang();
    }
    return ScriptedReply::ndjson(pullBody());
  });
  make();
  cancelWhen_ = nullptr;
  std::vector<bool> firstDone;
  provisioner_->provision(localUrl(), "first:1b",
                          [&firstDone](bool ready) { firstDone.push_back(ready); });
  // The second request is made only once the first is actually downloading.
  ASSERT_TRUE(runUntilDownloading());
  const size_t before = states_.size();
  start(localUrl(), "second:1b");
  finish();

  // The superseded request never calls its completion, and every state after the switch names the
  // second model.
  EXPECT_TRUE(firstDone.empty());
  EXPECT_EQ(done_, std::vector<bool>{true});
  ASSERT_GT(states_.size(), before);
  for (size_t i = before; i < states_.size(); ++i) EXPECT_EQ(states_[i].model, "second:1b");
  EXPECT_EQ(states_.back().phase, Phase::ready);
  // The older pull was broken off, not left running.
  EXPECT_TRUE(server_.waitForHangups(1, 5s));
}

TEST_F(OllamaProvisionerTest, ADestroyedProvisionerPublishesNothing) {
  fakeOllama();
  serve(false, {}, ScriptedReply::ndjson("{\"status\":\"downloading\"}\n").hang());
  make();
  start(localUrl());
  ASSERT_TRUE(runUntilDownloading());
  // The recording listener is dropped, and a counting one replaces it just before the provisioner
  // is destroyed.
  subscription_.reset();
  size_t published = 0;
  auto watcher = provisioner_->listen([&published](const ProvisionState&) { ++published; });
  provisioner_.reset();
  // Destroying the provisioner closes the hanging pull's connection.
  EXPECT_TRUE(server_.waitForHangups(1, 5s));
  waitForWorkers();
  mainThread_.drain();
  // Even after the workers end and the queue drains, nothing reaches the listener or the
  // completion callback.
  EXPECT_EQ(published, 0u);
  EXPECT_TRUE(done_.empty());
}

}  // namespace
}  // namespace peltrix::ai
