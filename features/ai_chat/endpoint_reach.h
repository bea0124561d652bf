// How far a request to an AI server travels (this machine, the local network,
// the public internet) and the cleartext policy every AI network client obeys:
// plain http only to loopback and local-network hosts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace peltrix::ai {

enum class EndpointReach { loopback, privateNetwork, publicInternet };

// A plain substring test of the trimmed, lower-cased URL for "localhost",
// "127.0.0.1" or "::1": whether the server looks like one on this machine.
bool isLocalUrl(std::string_view url);

// The reach of the URL's host. Empty URLs and hosts are loopback. Only literal
// addresses count as loopback or private by number; anything that cannot be
// told apart from a public host (numeric forms other than four plain decimal
// parts, for instance) is public.
EndpointReach classifyEndpointReach(std::string_view url);

// The lower-cased scheme of the trimmed URL: the letters before "://", empty
// when there are none ("host:port" has no scheme).
std::string urlScheme(std::string_view url);

// Plain http (or no scheme at all) only to loopback and local-network hosts.
bool isCleartextAllowed(std::string_view url);

class CleartextBlockedException : public std::runtime_error {
 public:
  explicit CleartextBlockedException(std::string baseUrl);
  const std::string& baseUrl() const { return baseUrl_; }

 private:
  std::string baseUrl_;
};

// Throws CleartextBlockedException unless isCleartextAllowed(url).
void assertCleartextAllowed(std::string_view url);

// The warning shown under a base-URL field for the reach of what is being
// typed; nothing is shown for loopback. The panel is named
// kEndpointReachWarningName and its second line kCleartextHintName.
inline constexpr const char* kEndpointReachWarningName = "endpoint-reach-warning";
inline constexpr const char* kCleartextHintName = "cleartext-hint";
inline constexpr const char* kPrivateNetworkWarning =
    "This Ollama server is on your local network. Make sure it's a machine you trust — anyone "
    "who can reach it can read the prompts you send.";
inline constexpr const char* kPrivateNetworkCleartextHint =
    "HTTP (unencrypted) works only on your local network; a public server must use HTTPS.";
inline constexpr const char* kPublicInternetWarning =
    "This endpoint is on the public internet, not your local network. Everything the AI sees — "
    "your map outline, notes, and chat — will be sent there. Only use a server you run and "
    "trust.";
inline constexpr const char* kPublicInternetCleartextHint =
    "Plain http:// to a public host is blocked — use an https:// address.";

struct EndpointReachTexts {
  std::string_view firstLine;
  std::string_view secondLine;
  // The accent is the theme's error colour rather than amber.
  bool usesErrorColour = false;
};

// Empty lines for loopback.
EndpointReachTexts endpointReachTexts(EndpointReach reach);

}  // namespace peltrix::ai
