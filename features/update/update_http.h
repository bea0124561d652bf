// The update service's HTTPS client on libcurl: fetching the feed into memory
// and downloading a package to a file with progress and cancellation. Only
// https is spoken, redirects are not followed, and the server's certificate
// is always verified (against the system's authorities, or against the one
// file the caller names). Calls block: run them on a worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace peltrix::update {

struct UpdateHttpSettings {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(8)};
  // Longest time without a received byte.
  std::chrono::milliseconds receiveTimeout{std::chrono::seconds(12)};
  std::chrono::milliseconds downloadReceiveTimeout{std::chrono::seconds(30)};
  // The authorities to trust instead of the system's (PEM); empty: the system's.
  std::filesystem::path certificateAuthorities;
  // The feed is a small document; anything larger is refused unread.
  std::size_t maxFeedBytes = 2 * 1024 * 1024;
};

inline constexpr const char* kUpdateUserAgent = "peltrix-updater";

enum class UpdateHttpErrorKind { timeout, cancelled, badStatus, tooLarge, other };

class UpdateHttpException : public std::runtime_error {
 public:
  UpdateHttpException(UpdateHttpErrorKind kind, std::string message)
      : std::runtime_error(std::move(message)), kind_(kind) {}
  UpdateHttpErrorKind kind() const { return kind_; }

 private:
  UpdateHttpErrorKind kind_;
};

// Set from any thread; a transfer notices it within a fraction of a second.
using UpdateCancelToken = std::atomic<bool>;

// Bytes received so far and the announced size (0 while it is unknown).
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t total)>;

// GET `url` and return the body (status 200–299 only).
std::string fetchText(const std::string& url, const UpdateHttpSettings& settings);

// GET `url` into `target` (created or replaced). Throws UpdateHttpException;
// `target` may then hold part of the body.
void downloadToFile(const std::string& url, const std::filesystem::path& target,
                    const UpdateHttpSettings& settings, const UpdateCancelToken* cancel,
                    const DownloadProgress& onProgress);

// `reference` resolved against `base` (absolute references replace it);
// empty when either cannot be parsed.
std::string resolveUrl(const std::string& base, const std::string& reference);

// Whether `url` parses as an absolute https address.
bool isHttpsUrl(const std::string& url);

}  // namespace peltrix::update
