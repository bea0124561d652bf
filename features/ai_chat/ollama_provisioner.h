// Making a local or remote Ollama server ready for a model: install Ollama on
// this machine when needed, start its service and wait for it, then pull the
// model, publishing each step for the progress sheet. The slow steps run on a
// worker; every state is published on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "features/ai_chat/ollama_client.h"
#include "features/ai_chat/ollama_installer.h"

namespace peltrix::ai {

enum class ProvisionPhase {
  idle,
  checking,
  installing,
  starting,
  pulling,
  ready,
  failed,
  canceled
};

std::string_view provisionPhaseName(ProvisionPhase phase);

struct ProvisionState {
  ProvisionPhase phase = ProvisionPhase::idle;
  std::string model;
  // The ollama command exists, or the server is not on this machine.
  bool installed = false;
  // The server answers.
  bool running = false;
  // The model is on the server.
  bool modelPresent = false;
  // The step under way, shown under the active row.
  std::string stage;
  // Pull progress in bytes.
  std::optional<std::int64_t> completed;
  std::optional<std::int64_t> total;
  // The raw failure text, in both (the sheet maps it to a friendly line).
  std::optional<std::string> error;
  std::optional<std::string> details;

  bool operator==(const ProvisionState&) const = default;
};

// How long a freshly started service is waited for: `reachabilityPolls`
// checks, each after `pollInterval`.
struct ProvisionTiming {
  int reachabilityPolls = 40;
  std::chrono::milliseconds pollInterval{250};
};

class OllamaProvisioner : public state::StateHolder<ProvisionState> {
 public:
  using Done = std::function<void(bool ready)>;

  // `mainThread` must outlive every provisioning started here (it is the
  // application's main loop).
  OllamaProvisioner(std::shared_ptr<const OllamaClient> client,
                    std::shared_ptr<OllamaInstaller> installer, state::Executor& mainThread,
                    ProvisionTiming timing = {});
  // Cancels what runs; nothing more is published or reported.
  ~OllamaProvisioner() override;
  OllamaProvisioner(const OllamaProvisioner&) = delete;
  OllamaProvisioner& operator=(const OllamaProvisioner&) = delete;

  // Starts over from a fresh state for `model` on the server at `baseUrl`;
  // `onDone` runs on the main thread with true when the model is ready to
  // use, false when provisioning failed or was cancelled. A newer call
  // cancels and supersedes this one, which then publishes and reports
  // nothing more.
  void provision(std::string baseUrl, std::string model, Done onDone = {});

  // Stops the running provisioning at its next step, poll or progress event
  // (a request under way is broken off at once); it ends in `canceled`. A
  // program already running (the installer) is not stopped.
  void cancel();

  // Provisioning workers of all provisioners that have not ended yet,
  // superseded and cancelled ones included.
  static int runningWorkers();

 private:
  struct Run;

  std::shared_ptr<const OllamaClient> client_;
  std::shared_ptr<OllamaInstaller> installer_;
  state::Executor& mainThread_;
  ProvisionTiming timing_;
  state::Generation generations_;
  std::shared_ptr<Run> current_;
  // Tasks posted by workers reach this object only while it lives.
  std::shared_ptr<OllamaProvisioner*> self_;
};

}  // namespace peltrix::ai
