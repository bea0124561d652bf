/*
 * Makes a model usable on an Ollama server: installs Ollama when the server is local and missing,
 * starts it and waits for it to answer, checks for the model and pulls it. Each provision call
 * runs these steps on its own detached thread and posts every state change to the main thread. A
 * Run holds one provisioning's cancel flag, request token and wake-up. ProvisionSteps does the
 * work and publishes a copy of its state at each change. Posted tasks reach the provisioner only
 * while it is alive, through the weak self_ pointer, and while their generation is current, so
 * superseded runs and destroyed provisioners drop their updates.
 */
#include "features/ai_chat/ollama_provisioner.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "features/ai_chat/endpoint_reach.h"
#include "features/ai_chat/stream_lines.h"

namespace peltrix::ai {
namespace {

// Counts detached worker threads still running, across all provisioners. It is raised before a
// thread starts and lowered as the thread's last step.
std::atomic<int> workers{0};

// The text a failure is reported with: the message, or for a transport
// failure its full text (kind, status and message).
std::string failureText(const std::exception_ptr& error) {
  // Rethrows the exception to learn its type. The transport catch comes first so its fuller text
  // is used.
  try {
    std::rethrow_exception(error);
  } catch (const TransportException& failure) {
    return failure.fullText();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

std::string_view provisionPhaseName(ProvisionPhase phase) {
  switch (phase) {
    case ProvisionPhase::idle:
      return "idle";
    case ProvisionPhase::checking:
      return "checking";
    case ProvisionPhase::installing:
      return "installing";
    case ProvisionPhase::starting:
      return "starting";
    case ProvisionPhase::pulling:
      return "pulling";
    case ProvisionPhase::ready:
      return "ready";
    case ProvisionPhase::failed:
      return "failed";
    case ProvisionPhase::canceled:
      return "canceled";
  }
  // Reached only for a value outside the listed phases.
  return "idle";
}

// One provisioning: its cancel flag, the token that breaks off its request
// under way, and the wake-up for its waits between polls.
struct OllamaProvisioner::Run {
  std::atomic<bool> cancelled{false};
  CancelToken http;
  std::mutex mutex;
  std::condition_variable wake;

  // Order matters. The flag is set first, so the wait's predicate sees it; the token breaks off a
  // request under way; the notify happens under the mutex, so a waiter between its check and its
  // sleep cannot miss it.
  void cancel() {
    cancelled.store(true);
    http.cancel();
    std::lock_guard lock(mutex);
    wake.notify_all();
  }
  bool isCancelled() const { return cancelled.load(); }
  // False when cancelled before `delay` is over.
  bool wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // wait_for returns true when the predicate holds, that is when cancelled, so this answers
    // false on cancel and true when the full delay passed.
    return !wake.wait_for(lock, delay, [this] { return cancelled.load(); });
  }
};

namespace {

// The steps of one provisioning, run on its worker. It keeps the state it
// builds and hands a copy to `publish` at every change.
class ProvisionSteps {
 public:
  using Publish = std::function<void(const ProvisionState&)>;

  ProvisionSteps(const OllamaClient& client, OllamaInstaller& installer, ProvisionTiming timing,
                 std::string baseUrl, std::string model, Publish publish)
      : client_(client),
        installer_(installer),
        timing_(timing),
        baseUrl_(std::move(baseUrl)),
        model_(std::move(model)),
        publish_(std::move(publish)) {}

  template <typename Run>
  bool run(Run& run) {
    // Each run starts from a fresh state naming the model.
    state_ = ProvisionState{};
    state_.phase = ProvisionPhase::checking;
    state_.model = model_;
    publish_(state_);
    try {
      return steps(run);
    } catch (...) {
      // A failure after cancellation, such as a broken-off request, is reported as canceled, not
      // failed.
      if (run.isCancelled()) return canceled();
      return fail(failureText(std::current_exception()));
    }
  }

 private:
  template <typename Run>
  bool steps(Run& run) {
    const bool local = isLocalUrl(baseUrl_);
    if (local) {
      if (!installer_.isInstalled()) {
        change([](ProvisionState& s) {
          s.phase = ProvisionPhase::installing;
          s.stage = "starting installer";
        });
        bool stopped = false;
        // Stops the installer between steps once cancelled. Otherwise each stage is shown.
        installer_.install([&](const InstallProgress& progress) {
          if (run.isCancelled()) {
            stopped = true;
            return false;
          }
          change([&](ProvisionState& s) { s.stage = progress.stage; });
          return true;
        });
        if (stopped || run.isCancelled()) return canceled();
      }
    }
    // A remote server is not installed here: it counts as installed.
    change([](ProvisionState& s) { s.installed = true; });
    if (run.isCancelled()) return canceled();

    // A server that already answers skips the start-up entirely.
    if (!client_.isReachable(baseUrl_, &run.http)) {
      if (run.isCancelled()) return canceled();
      if (!local) return fail("Could not reach remote Ollama at " + baseUrl_);
      change([](ProvisionState& s) {
        s.phase = ProvisionPhase::starting;
        s.stage = "starting service";
      });
      // The result is not checked here; the polls below decide. Example: 10 polls at 1 s wait at
      // least 10 s, plus up to 3 s per reachability check.
      installer_.startService();
      bool reachable = false;
      for (int poll = 0; poll < timing_.reachabilityPolls && !reachable; ++poll) {
        if (!run.wait(timing_.pollInterval)) return canceled();
        // The loop ends as soon as one check succeeds.
        reachable = client_.isReachable(baseUrl_, &run.http);
        if (run.isCancelled()) return canceled();
      }
      if (!reachable) return fail("Ollama did not become reachable after install.");
    }
    change([](ProvisionState& s) { s.running = true; });

    // A failed or cancelled lookup reads as absent, so a cancel is checked before pulling.
    const bool present = client_.hasModel(baseUrl_, model_, &run.http);
    if (run.isCancelled()) return canceled();
    if (present) return ready();

    change([](ProvisionState& s) {
      s.phase = ProvisionPhase::pulling;
      s.stage = "pulling manifest";
    });
    bool stopped = false;
    std::optional<std::string> pullError;
    client_.pullModel(
        baseUrl_, model_,
        [&](const PullProgress& progress) {
          if (run.isCancelled()) {
            stopped = true;
            return false;
          }
          if (progress.error) {
            pullError = *progress.error;
            return false;
          }
          change([&](ProvisionState& s) {
            s.stage = progress.status;
            // A line without counts keeps the last ones, so the bar does not jump back.
            if (progress.completed) s.completed = progress.completed;
            if (progress.total) s.total = progress.total;
          });
          // Returning false at "success" ends the stream from this side as well.
          return !progress.done;
        },
        &run.http);
    if (stopped || run.isCancelled()) return canceled();
    // An error line from the server fails the run with the server's own text.
    if (pullError) return fail(*pullError);
    // However the stream ended, the server now has what it could pull.
    return ready();
  }

  template <typename Change>
  void change(Change&& apply) {
    apply(state_);
    publish_(state_);
  }

  // Sets modelPresent together with the phase.
  bool ready() {
    change([](ProvisionState& s) {
      s.modelPresent = true;
      s.phase = ProvisionPhase::ready;
    });
    return true;
  }

  bool canceled() {
    change([](ProvisionState& s) { s.phase = ProvisionPhase::canceled; });
    return false;
  }

  // The same text goes to both error and details.
  bool fail(const std::string& text) {
    change([&text](ProvisionState& s) {
      s.phase = ProvisionPhase::failed;
      s.error = text;
      s.details = text;
    });
    return false;
  }

  const OllamaClient& client_;
  OllamaInstaller& installer_;
  ProvisionTiming timing_;
  std::string baseUrl_;
  std::string model_;
  Publish publish_;
  ProvisionState state_;
};

}  // namespace

// self_ is a shared pointer to this object; workers hold only weak copies, which lets them see
// when the provisioner is gone.
OllamaProvisioner::OllamaProvisioner(std::shared_ptr<const OllamaClient> client,
                                     std::shared_ptr<OllamaInstaller> installer,
                                     state::Executor& mainThread, ProvisionTiming timing)
    : client_(std::move(client)),
      installer_(std::move(installer)),
      mainThread_(mainThread),
      timing_(timing),
      self_(std::make_shared<OllamaProvisioner*>(this)) {}

OllamaProvisioner::~OllamaProvisioner() {
  // self_ is dropped first, so tasks already posted find no provisioner. Then the generations are
  // ended and the running worker is cancelled. The worker's own shared pointers keep the Run,
  // client and installer alive until it finishes.
  self_.reset();
  generations_.cancelAll();
  if (current_) current_->cancel();
}

int OllamaProvisioner::runningWorkers() {
  return workers.load();
}

void OllamaProvisioner::cancel() {
  // Cancels only the newest run; older ones were cancelled when they were replaced.
  if (current_) current_->cancel();
}

void OllamaProvisioner::provision(std::string baseUrl, std::string model, Done onDone) {
  // A provisioning still under way is cancelled, and its later updates are also blocked by the new
  // generation.
  if (current_) current_->cancel();
  const uint64_t generation = generations_.start();
  auto run = std::make_shared<Run>();
  current_ = run;

  std::weak_ptr<OllamaProvisioner*> weak = self_;
  // Captured by the thread, so it can post to the executor without going through the provisioner.
  state::Executor& mainThread = mainThread_;
  // Only the newest provisioning of a living provisioner reaches the screen.
  const auto whenCurrent = [weak, generation](std::function<void(OllamaProvisioner&)> task) {
    return [weak, generation, task = std::move(task)] {
      const std::shared_ptr<OllamaProvisioner*> self = weak.lock();
      if (self && (*self)->generations_.isCurrent(generation)) task(**self);
    };
  };

  // Raised before the thread starts, so the count includes it at once.
  ++workers;
  // Shared pointers captured by value keep the client and installer alive for the thread's whole
  // life.
  std::thread([run, client = client_, installer = installer_, timing = timing_,
               baseUrl = std::move(baseUrl), model = std::move(model), onDone = std::move(onDone),
               &mainThread, whenCurrent] {
    ProvisionSteps steps(
        *client, *installer, timing, baseUrl, model,
        [&mainThread, &whenCurrent](const ProvisionState& state) {
          // Each state is posted as a copy and applied with set only if this run is still current.
          mainThread.post(whenCurrent([state](OllamaProvisioner& self) { self.set(state); }));
        });
    const bool ready = steps.run(*run);
    // Posted after the last state, behind the same check, so a superseded or destroyed provisioner
    // does not hear onDone.
    mainThread.post(whenCurrent([onDone, ready](OllamaProvisioner&) {
      if (onDone) onDone(ready);
    }));
    // Lowered after the last post, once the thread no longer uses the Run or the steps.
    --workers;
  }).detach();
}

}  // namespace peltrix::ai
