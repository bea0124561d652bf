// A small HTTPS server on 127.0.0.1 for tests that download files with real
// tools (curl, wget): a fresh self-signed certificate for the address each
// time, written to a PEM file the test hands to the tool as its only trusted
// authority. It answers GET requests for the files it is given, or redirects;
// a file can also be sent slowly, or broken off part-way, to test clients'
// progress, cancellation, time-outs and truncation handling.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace peltrix::testing {

class TlsFileServer {
 public:
  // Generates the key and certificate and starts listening. Throws
  // std::runtime_error when that fails.
  TlsFileServer();
  ~TlsFileServer();
  TlsFileServer(const TlsFileServer&) = delete;
  TlsFileServer& operator=(const TlsFileServer&) = delete;

  // "https://127.0.0.1:<port>".
  std::string baseUrl() const;
  // The certificate (PEM) to trust.
  const std::filesystem::path& certificateFile() const { return certificateFile_; }

  // 200 with `body` for GET `path`.
  void serve(const std::string& path, std::string body);
  // How a body is sent: `chunkBytes` at a time with `pause` between chunks
  // (0: all at once); with `stopAfter`, the connection is closed once that
  // many body bytes are out, after waiting `pause` (a broken download).
  struct Pacing {
    size_t chunkBytes = 0;
    std::chrono::milliseconds pause{0};
    std::optional<size_t> stopAfter;
  };
  void serve(const std::string& path, std::string body, Pacing pacing);

  // 302 to `location` for GET `path`.
  void redirect(const std::string& path, std::string location);

  // The paths requested so far (unknown ones get 404).
  std::vector<std::string> requestedPaths() const;

 private:
  struct Route {
    int status = 200;
    std::string body;
    std::string location;
    Pacing pacing;
  };
  void acceptLoop();
  void serveConnection(int socket);

  TempDir temp_;
  std::filesystem::path certificateFile_;
  void* context_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  int port_ = 0;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requested_;
  std::atomic<bool> stopping_{false};
};

}  // namespace peltrix::testing
