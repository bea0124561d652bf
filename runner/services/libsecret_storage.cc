#include "runner/services/libsecret_storage.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/platform/paths.h"
#include "core/util/secure_bytes.h"

namespace peltrix::runner {
namespace {

constexpr const char* kKeyAttribute = "key";

const SecretSchema* schema() {
  static const SecretSchema instance = [] {
    SecretSchema s{};
    s.name = platform::kAppId;
    // Items are found by our schema name and the key attribute only.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = kKeyAttribute;
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &instance;
}

// What one keyring call hands back. Strings holding secrets are wiped.
struct Outcome {
  std::optional<std::string> value;
  std::string error;  // empty on success
  bool cancelled = false;

  Outcome() = default;
  Outcome(Outcome&&) = default;
  Outcome& operator=(Outcome&&) = default;
  ~Outcome() {
    if (value) util::secureWipe(*value);
  }
};

// State shared by the caller and the worker that makes the blocking libsecret
// call; whichever of the two finishes last frees it.
struct Call {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  Outcome outcome;
  GCancellable* cancellable = g_cancellable_new();
  ~Call() { g_object_unref(cancellable); }
};

using Blocking = std::function<void(GCancellable*, Outcome&)>;

void takeError(GError* error, Outcome& outcome) {
  if (error == nullptr) return;
  outcome.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  outcome.error = error->message != nullptr ? error->message : "unknown keyring error";
  g_error_free(error);
}

// Runs a blocking libsecret call on a worker and waits at most `timeout`. On
// time-out the call is cancelled; should libsecret still not return (a prompt
// or a D-Bus peer that never answers), the worker is left to finish on its
// own and the caller gets an error rather than a hang.
Outcome runBounded(std::chrono::milliseconds timeout, Blocking blocking) {
  auto call = std::make_shared<Call>();
  std::thread([call, blocking = std::move(blocking)] {
    Outcome outcome;
    blocking(call->cancellable, outcome);
    std::lock_guard lock(call->mutex);
    call->outcome = std::move(outcome);
    call->done = true;
    call->finished.notify_all();
  }).detach();

  std::unique_lock lock(call->mutex);
  if (!call->finished.wait_for(lock, timeout, [&] { return call->done; })) {
    g_cancellable_cancel(call->cancellable);
    call->finished.wait_for(lock, std::chrono::seconds(1), [&] { return call->done; });
    throw platform::SecureStorageException("The keyring did not answer in time");
  }
  if (!call->outcome.error.empty()) {
    throw platform::SecureStorageException("Keyring error: " + call->outcome.error);
  }
  return std::move(call->outcome);
}

}  // namespace

LibsecretStorage::LibsecretStorage(std::chrono::milliseconds timeout) : timeout_(timeout) {}

std::optional<std::string> LibsecretStorage::read(const std::string& key) {
  Outcome outcome = runBounded(timeout_, [key](GCancellable* cancellable, Outcome& out) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), cancellable, &error, kKeyAttribute,
                                                key.c_str(), nullptr);
    if (secret != nullptr) {
      out.value = std::string(secret);
      secret_password_free(secret);  // wipes as it frees
    }
    takeError(error, out);
  });
  return std::move(outcome.value);
}

void LibsecretStorage::write(const std::string& key, const std::string& value) {
  // The worker may outlive this call on time-out, so it owns its copy.
  auto secret = std::make_shared<util::SecureBytes>(value);
  runBounded(timeout_, [key, secret](GCancellable* cancellable, Outcome& out) {
    const std::string label = std::string("Peltrix: ") + key;
    std::string text(reinterpret_cast<const char*>(secret->data()), secret->size());
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                   cancellable, &error, kKeyAttribute, key.c_str(), nullptr);
    util::secureWipe(text);
    takeError(error, out);
    if (!stored && out.error.empty()) out.error = "the secret was not stored";
  });
}

void LibsecretStorage::remove(const std::string& key) {
  runBounded(timeout_, [key](GCancellable* cancellable, Outcome& out) {
    GError* error = nullptr;
    // False without an error just means there was nothing to delete.
    secret_password_clear_sync(schema(), cancellable, &error, kKeyAttribute, key.c_str(), nullptr);
    takeError(error, out);
  });
}

}  // namespace peltrix::runner
