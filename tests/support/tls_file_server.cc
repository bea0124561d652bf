/*
 * Runs an HTTPS server on a loopback port for tests. The constructor makes a P-256 key and a
 * self-signed certificate, writes the certificate to a PEM file in its own temp directory, binds a
 * kernel-chosen port and starts a background thread. That thread polls the listening socket and a
 * wake pipe and serves one connection at a time to completion. The destructor sets stopping_,
 * writes to the pipe to end the poll and joins before closing descriptors. Routes and the log of
 * requested paths are shared between the test thread and the server thread under mutex_.
 */
#include "support/tls_file_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace peltrix::testing {
namespace {

// The oldest entry in the OpenSSL error queue is appended to the message for context.
[[noreturn]] void fail(const std::string& what) {
  char detail[256] = {0};
  ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
  throw std::runtime_error("TLS test server: " + what + " (" + detail + ")");
}

void addExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Passing the certificate as both issuer and subject lets the "hash" key identifier and the
  // other extensions be built for a self-signed certificate.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) fail("cannot build a certificate extension");
  // The extension is added by copy, so the local one is freed right away.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A self-signed authority certificate for 127.0.0.1, valid for a day.
X509* makeCertificate(EVP_PKEY* key) {
  X509* certificate = X509_new();
  // Version value 2 means X.509 v3, which is what allows extensions.
  X509_set_version(certificate, 2);
  // The serial is the current Unix time, so certificates made in different seconds get different
  // serials.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(time(nullptr)));
  // Validity starts an hour in the past, so small clock differences do not make the certificate
  // not yet valid, and ends a day ahead.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(certificate, NID_subject_key_identifier, "hash");
  addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
  if (X509_sign(certificate, key, EVP_sha256()) == 0) fail("cannot sign the certificate");
  return certificate;
}

// SSL_write may take fewer bytes than offered, so this loops until everything is out; it returns
// false on the first error or closed connection, and callers then skip the orderly shutdown.
bool sendAll(SSL* ssl, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// certificateFile_ can use temp_ here because temp_ is declared first and so is already
// constructed.
TlsFileServer::TlsFileServer() : certificateFile_(temp_ / "server.pem") {
  // A client that hangs up mid-reply must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) fail("cannot generate a key");
  X509* certificate = makeCertificate(key);

  // The PEM file holds only the certificate; the key stays in memory.
  FILE* pem = std::fopen(certificateFile_.c_str(), "w");
  if (!pem || PEM_write_X509(pem, certificate) != 1) fail("cannot write the certificate");
  std::fclose(pem);

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate(context, certificate) != 1 ||
      SSL_CTX_use_PrivateKey(context, key) != 1) {
    fail("cannot set up TLS");
  }
  // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey keep their own references, so the local
  // certificate and key can be released; context_ owns the context until the destructor frees it.
  context_ = context;
  X509_free(certificate);
  EVP_PKEY_free(key);

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 in the zeroed address lets the kernel pick a free port; getsockname then reads the
  // chosen one back into address.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("TLS test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  int pipeEnds[2];
  // The pipe's only job is to wake the poll in acceptLoop, which otherwise waits with no timeout.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("TLS test server: no pipe");
  wakeRead_ = pipeEnds[0];
  wakeWrite_ = pipeEnds[1];
  // The thread starts last, after every member it reads has been set.
  thread_ = std::thread([this] { acceptLoop(); });
}

TlsFileServer::~TlsFileServer() {
  stopping_.store(true);
  const char stop = 's';
  // One byte is enough: acceptLoop returns on any event at the read end.
  [[maybe_unused]] const ssize_t written = write(wakeWrite_, &stop, 1);
  if (thread_.joinable()) thread_.join();
  close(wakeRead_);
  close(wakeWrite_);
  close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string TlsFileServer::baseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

void TlsFileServer::serve(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{200, std::move(body), {}, {}};
}

void TlsFileServer::serve(const std::string& path, std::string body, Pacing pacing) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{200, std::move(body), {}, pacing};
}

void TlsFileServer::redirect(const std::string& path, std::string location) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{302, {}, std::move(location), {}};
}

std::vector<std::string> TlsFileServer::requestedPaths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void TlsFileServer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // Poll errors such as an interrupted call simply retry.
    if (poll(fds, 2, -1) < 0) continue;
    // The wake pipe is checked first, so a connection still pending at shutdown is never served.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // One connection at a time is all the download tools need; a client that
    // stalls is dropped rather than holding the server.
    timeval limit{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    serveConnection(client);
    close(client);
  }
}

// The request is read up to the blank line that ends the headers, then only the target between the
// first two spaces is used; the method is not checked, so any method gets the same answer as GET.
void TlsFileServer::serveConnection(int socket) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, socket);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string request;
  char buffer[4096];
  // Reading stops at the header terminator or once 65536 bytes are buffered; a read error or end
  // of stream stops it early with whatever arrived.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  // "GET /path HTTP/1.1"
  const size_t methodEnd = request.find(' ');
  const size_t targetEnd =
      methodEnd == std::string::npos ? methodEnd : request.find(' ', methodEnd + 1);
  // A request with fewer than two spaces gets no reply; the connection is just freed and closed.
  if (targetEnd != std::string::npos) {
    const std::string path = request.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    // Unknown paths fall back to a 404 with body "not found". The path is logged before the
    // lookup, so requestedPaths includes 404s, and the route is copied under the lock so sending
    // never holds it.
    Route route{404, "not found", {}, {}};
    {
      std::lock_guard lock(mutex_);
      requested_.push_back(path);
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    // Content-Length always states the full body size, even when stopAfter cuts the body short;
    // that mismatch is how a client notices the truncation.
    std::string reply = "HTTP/1.1 " + std::to_string(route.status) +
                        (route.status == 200   ? " OK"
                         : route.status == 302 ? " Found"
                                               : " Not Found") +
                        "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                        std::to_string(route.body.size()) + "\r\nConnection: close\r\n";
    if (!route.location.empty()) reply += "Location: " + route.location + "\r\n";
    reply += "\r\n";
    const Pacing& pacing = route.pacing;
    // A route with no pacing is sent in one write and then closed with an orderly TLS shutdown.
    if (pacing.chunkBytes == 0 && !pacing.stopAfter) {
      if (sendAll(ssl, reply + route.body)) SSL_shutdown(ssl);
    } else {
      // Example: a 10000-byte body with chunkBytes 4096 and stopAfter 6000 gives end 6000 and
      // chunks of 4096 and 1904 bytes; with chunkBytes 0 everything up to end goes as one chunk.
      const size_t end = std::min(route.body.size(), pacing.stopAfter.value_or(route.body.size()));
      const size_t chunk = pacing.chunkBytes == 0 ? end : pacing.chunkBytes;
      bool sent = sendAll(ssl, reply);
      for (size_t at = 0; sent && at < end && !stopping_.load(); at += chunk) {
        // The pause falls between chunks, never before the first one.
        if (at > 0) std::this_thread::sleep_for(pacing.pause);
        sent = sendAll(ssl, route.body.substr(at, std::min(chunk, end - at)));
      }
      if (pacing.stopAfter) {
        // Hold the connection open without sending, then drop it; a client
        // that gives up first frees the server at once.
        const auto until = std::chrono::steady_clock::now() + pacing.pause;
        while (sent && !stopping_.load() && std::chrono::steady_clock::now() < until) {
          pollfd client{socket, POLLIN, 0};
          // Any readable event, including the client closing, ends the wait; checking in 20 ms
          // steps also lets a stopping destructor end it quickly.
          if (poll(&client, 1, 20) > 0) break;
        }
      } else if (sent) {
        // Only unbroken bodies get an orderly TLS shutdown; a stopAfter reply is dropped without
        // one, so the client sees an abrupt end.
        SSL_shutdown(ssl);
      }
    }
  }
  SSL_free(ssl);
}

}  // namespace peltrix::testing
