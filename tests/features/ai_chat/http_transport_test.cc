// The transport under the AI clients: what it refuses to do, how it fails,
// and that it checks certificates, against real sockets.
#include "features/ai_chat/http_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "features/ai_chat/ai_errors.h"
#include "support/ai_test_server.h"

namespace peltrix::ai {
namespace {

using namespace std::chrono_literals;
using peltrix::testing::AiTestServer;
using peltrix::testing::ScriptedReply;

// Builds a GET with a 5-second receive timeout so a server that stops replying fails the test
// instead of hanging it; all other fields keep HttpRequest defaults.
HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.timeouts.receive = 5s;
  return request;
}

// The failure of a request, as the transport reports it.
TransportException failureOf(const HttpRequest& request, CancelToken* cancel = nullptr) {
  // Returns the TransportException by value; any other exception type propagates out of the helper
  // unchanged.
  try {
    fetchHttp(request, cancel);
  } catch (const TransportException& error) {
    return error;
  }
  // ADD_FAILURE is used because FAIL() only compiles in void functions; the placeholder of kind
  // other lets the caller's later checks still run.
  ADD_FAILURE() << request.url << " did not fail";
  return TransportException(TransportErrorKind::other, "did not fail");
}

TEST(HttpTransportTest, HeaderValuesCannotInjectLines) {
  AiTestServer server;
  // CR/LF, a bare LF and a control byte are each rejected with invalid_argument; the zero
  // connection count shows the check runs before connecting.
  for (const char* value : {"Bearer x\r\nX-Injected: 1", "a\nb", "nul\x01"}) {
    HttpRequest request = get(server.baseUrl() + "/v1/models");
    request.headers = {{"Authorization", value}};
    EXPECT_THROW(fetchHttp(request), std::invalid_argument) << value;
  }
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(HttpTransportTest, SpeaksOnlyHttpAndHttps) {
  AiTestServer server;
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& url :
       std::vector<std::string>{"ftp://" + hostPort + "/", "file:///etc/hostname",
                                "gopher://" + hostPort + "/", "telnet://" + hostPort}) {
    // Unsupported schemes fail with kind other without opening a connection, even when host and
    // port point at the live test server.
    EXPECT_EQ(failureOf(get(url)).kind(), TransportErrorKind::other) << url;
  }
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(HttpTransportTest, RedirectsAreNotFollowed) {
  AiTestServer server;
  // The Location points elsewhere; a request count of 1 shows the redirect target was never
  // contacted and the 302 surfaces as an error.
  server.on("GET", "/v1/models",
            ScriptedReply(302, "Found").header("Location", "http://203.0.113.7/steal"));
  const TransportException error = failureOf(get(server.baseUrl() + "/v1/models"));
  EXPECT_EQ(error.kind(), TransportErrorKind::badResponse);
  EXPECT_EQ(error.statusCode(), 302);
  EXPECT_EQ(error.reasonPhrase(), "Found");
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpTransportTest, ErrorBodiesAreKeptUpToALimit) {
  AiTestServer server;
  server.on("GET", "/small",
            ScriptedReply::json(R"({"error":"model 'x' not found"})", 404, "Not Found"));
  // A 200 KiB error body is kept only up to its first 64 KiB (65536 bytes), while the status is
  // still reported in full.
  server.on("GET", "/big", ScriptedReply::json(std::string(200 * 1024, 'e'), 500, "Oops"));
  EXPECT_EQ(failureOf(get(server.baseUrl() + "/small")).responseBody(),
            R"({"error":"model 'x' not found"})");
  const TransportException big = failureOf(get(server.baseUrl() + "/big"));
  EXPECT_EQ(big.statusCode(), 500);
  EXPECT_EQ(big.responseBody(), std::string(64 * 1024, 'e'));
}

TEST(HttpTransportTest, WholeBodiesAndSinkFailures) {
  AiTestServer server;
  // Although the reply is scripted with chunkEvery(2), fetchHttp still returns the whole body
  // intact.
  server.on("GET", "/ok", ScriptedReply::json("{\"a\":1}").chunkEvery(2));
  const HttpResponse response = fetchHttp(get(server.baseUrl() + "/ok"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"a\":1}");

  // A sink that throws ends the transfer with its own error.
  EXPECT_THROW(performHttp(get(server.baseUrl() + "/ok"),
                           [](std::string_view) -> bool { throw std::domain_error("sink"); }),
               std::domain_error);
}

// Covers two paths: a token cancelled beforehand fails as cancelled without connecting, and a
// cancel from another thread during the transfer fails as cancelled and hangs up the connection.
TEST(HttpTransportTest, CancellationFromAnotherThread) {
  AiTestServer server;
  server.on("GET", "/hang", ScriptedReply::sse("data: x\n").hang());
  {
    CancelToken before;
    before.cancel();
    EXPECT_EQ(failureOf(get(server.baseUrl() + "/hang"), &before).kind(),
              TransportErrorKind::cancelled);
    EXPECT_EQ(server.connectionCount(), 0u);
  }
  CancelToken token;
  // The canceller waits until the server has the request, so the cancel lands mid-transfer rather
  // than before connecting.
  std::thread canceller([&] {
    server.waitForRequests(1, 5s);
    token.cancel();
  });
  const TransportException error = failureOf(get(server.baseUrl() + "/hang"), &token);
  canceller.join();
  EXPECT_EQ(error.kind(), TransportErrorKind::cancelled);
  EXPECT_TRUE(server.waitForHangups(1, 5s));
  // What the callers show for it.
  const auto failure = std::make_exception_ptr(error);
  EXPECT_EQ(friendlyAiError(failure, AiErrorCaller::chat), "The request was cancelled.");
  EXPECT_EQ(friendlyAiError(failure, AiErrorCaller::extend),
            "HTTP transport error (cancelled): The request was cancelled.");
}

// A peer that accepts connections but never reads: the request cannot be sent.
class DeafListener {
 public:
  // Binds an ephemeral loopback port and reads back the port the system assigned; nothing ever
  // accepts or reads, so the kernel buffers fill and a large upload stalls.
  DeafListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before listen so connections queued on this socket get the small receive buffer too,
    // making the stall arrive sooner.
    const int small = 4096;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_, 4);
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~DeafListener() { ::close(socket_); }
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

TEST(HttpTransportTest, AStalledUploadIsASendTimeout) {
  DeafListener deaf;
  HttpRequest request = get("http://127.0.0.1:" + std::to_string(deaf.port()) + "/v1/chat");
  request.method = "POST";
  // 32 MiB is far more than the socket buffers can hold, so sending blocks and the 300 ms send
  // timeout fires; hasResponse() is false because no reply was ever read.
  request.body.assign(32 * 1024 * 1024, 'x');
  request.timeouts.send = 300ms;
  const TransportException error = failureOf(request);
  EXPECT_EQ(error.kind(), TransportErrorKind::sendTimeout) << error.fullText();
  EXPECT_FALSE(error.hasResponse());
}

// A TLS server with a freshly made self-signed certificate: no trusted
// authority signed it, so a verifying client must refuse to talk to it.
class SelfSignedTlsServer {
 public:
  // The certificate is self-issued: the issuer is the subject and it is signed with its own key.
  // Its validity runs from a minute ago to an hour ahead, and its CN matches the URL host, so only
  // the missing trusted issuer can cause a refusal.
  SelfSignedTlsServer() {
    key_ = EVP_RSA_gen(2048);
    cert_ = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509_sign(cert_, key_, EVP_sha256());
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, cert_);
    SSL_CTX_use_PrivateKey(context_, key_);

    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_, 4);
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The server thread serves one connection: it records a completed handshake, records whether
    // any request bytes were read, then sends a minimal 200.
    thread_ = std::thread([this] {
      const int client = ::accept(socket_, nullptr, nullptr);
      if (client < 0) return;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, client);
      if (SSL_accept(ssl) == 1) {
        handshakes_ = true;
        char buffer[4096];
        if (SSL_read(ssl, buffer, sizeof buffer) > 0) requestRead_ = true;
        // sizeof reply - 1 leaves out the string's terminating NUL.
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
        SSL_write(ssl, reply, sizeof reply - 1);
      }
      SSL_free(ssl);
      ::close(client);
    });
  }
  // Shutting down the listening socket before join wakes a thread still blocked in accept, where
  // client < 0 makes it return, so the destructor does not hang.
  ~SelfSignedTlsServer() {
    ::shutdown(socket_, SHUT_RDWR);
    thread_.join();
    ::close(socket_);
    SSL_CTX_free(context_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  int port() const { return port_; }
  bool requestRead() const { return requestRead_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* context_ = nullptr;
  int socket_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Atomic because the server thread writes these flags while the test thread reads them.
  std::atomic<bool> handshakes_{false};
  std::atomic<bool> requestRead_{false};
};

TEST(HttpTransportTest, UntrustedCertificatesAreRefused) {
  SelfSignedTlsServer server;
  HttpRequest request = get("https://127.0.0.1:" + std::to_string(server.port()) + "/v1/models");
  request.headers = {{"Authorization", "Bearer secret"}};
  const TransportException error = failureOf(request);
  EXPECT_EQ(error.kind(), TransportErrorKind::certificate) << error.fullText();
  // requestRead staying false shows the bearer header was never sent, because the handshake failed
  // first.
  EXPECT_FALSE(server.requestRead()) << "the key went to an unverified server";
}

}  // namespace
}  // namespace peltrix::ai
