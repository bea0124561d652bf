#include "features/ai_chat/endpoint_reach.h"

#include <array>
#include <optional>
#include <vector>

#include "core/util/text.h"

namespace peltrix::ai {
namespace {

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of a URI scheme at the start of `text` when "://" follows it, else 0.
size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text[0])) return 0;
  size_t i = 1;
  while (i < text.size() && (isAsciiAlpha(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return text.substr(i, 3) == "://" ? i : 0;
}

// The host of a URL with an authority ("scheme://[userinfo@]host[:port]/..."),
// brackets of an IPv6 literal kept; empty when there is no authority.
std::string uriHost(std::string_view url) {
  const size_t scheme = schemeLength(url);
  if (scheme == 0) return {};
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return std::string(
        authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

// For text that does not parse with an authority: drop a leading "letters://",
// then cut at the first "/" and at the first ":".
std::string looseHost(std::string_view url) {
  size_t letters = 0;
  while (letters < url.size() && url[letters] >= 'a' && url[letters] <= 'z') ++letters;
  if (letters > 0 && url.substr(letters, 3) == "://") url.remove_prefix(letters + 3);
  url = url.substr(0, url.find('/'));
  url = url.substr(0, url.find(':'));
  return std::string(url);
}

std::string hostOf(std::string_view trimmedUrl) {
  std::string host = uriHost(trimmedUrl);
  if (host.empty()) host = looseHost(trimmedUrl);
  host = util::toLowerUnicode(host);
  std::erase(host, '[');
  std::erase(host, ']');
  return host;
}

// A part the system's address parser would read as a number: decimal, octal
// with a leading zero, or hexadecimal with "0x".
bool isNumericPart(std::string_view part) {
  if (part.empty()) return false;
  if (part.size() >= 2 && part[0] == '0' && part[1] == 'x') {
    for (char c : part.substr(2)) {
      if (!isAsciiDigit(c) && !(c >= 'a' && c <= 'f')) return false;
    }
    return true;
  }
  for (char c : part) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

// The four numbers of a plain dotted-decimal address (no leading zeros, each
// at most 255); nothing for any other form.
std::optional<std::array<int, 4>> dottedQuad(const std::vector<std::string>& parts) {
  if (parts.size() != 4) return std::nullopt;
  std::array<int, 4> numbers{};
  for (size_t i = 0; i < 4; ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    for (char c : part) {
      if (!isAsciiDigit(c)) return std::nullopt;
    }
    numbers[i] = std::stoi(part);
    if (numbers[i] > 255) return std::nullopt;
  }
  return numbers;
}

EndpointReach reachOfAddress(const std::array<int, 4>& n) {
  const int a = n[0];
  const int b = n[1];
  if (a == 127) return EndpointReach::loopback;
  if (a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31) ||
      (a == 169 && b == 254)) {
    return EndpointReach::privateNetwork;
  }
  return EndpointReach::publicInternet;
}

}  // namespace

bool isLocalUrl(std::string_view url) {
  const std::string text = util::toLowerUnicode(util::trim(url));
  return text.find("localhost") != std::string::npos ||
         text.find("127.0.0.1") != std::string::npos || text.find("::1") != std::string::npos;
}

EndpointReach classifyEndpointReach(std::string_view url) {
  const std::string trimmed = util::trim(url);
  if (trimmed.empty()) return EndpointReach::loopback;
  const std::string host = hostOf(trimmed);
  if (host.empty() || host == "localhost" || host == "::1") return EndpointReach::loopback;

  // Numbers name an address whatever the dots say. Only the plain four-part
  // form is judged by its value: the short, octal and hexadecimal forms
  // ("127.1", "010.0.0.1", "0x7f000001") are read differently by different
  // parsers, so they are never trusted to be local.
  const std::vector<std::string> parts = util::split(host, '.');
  bool numeric = true;
  for (const auto& part : parts) numeric = numeric && isNumericPart(part);
  if (numeric) {
    const auto quad = dottedQuad(parts);
    return quad ? reachOfAddress(*quad) : EndpointReach::publicInternet;
  }

  const bool hasColon = host.find(':') != std::string::npos;
  const bool isDotLocal = util::endsWith(host, ".local");
  if (isDotLocal || host.find('.') == std::string::npos) {
    if (!hasColon || isDotLocal) return EndpointReach::privateNetwork;
  }
  if (hasColon) {
    return util::startsWith(host, "fc") || util::startsWith(host, "fd") ||
                   util::startsWith(host, "fe80")
               ? EndpointReach::privateNetwork
               : EndpointReach::publicInternet;
  }
  return EndpointReach::publicInternet;
}

std::string urlScheme(std::string_view url) {
  const std::string trimmed = util::trim(url);
  const size_t length = schemeLength(trimmed);
  return util::toLowerUnicode(std::string_view(trimmed).substr(0, length));
}

bool isCleartextAllowed(std::string_view url) {
  const std::string scheme = urlScheme(url);
  if (!scheme.empty() && scheme != "http") return true;
  return classifyEndpointReach(url) != EndpointReach::publicInternet;
}

CleartextBlockedException::CleartextBlockedException(std::string baseUrl)
    : std::runtime_error("Refusing to send data over unencrypted HTTP to a public host (" +
                         baseUrl +
                         "). Use https:// for public servers, or a local-network address for "
                         "Ollama."),
      baseUrl_(std::move(baseUrl)) {}

void assertCleartextAllowed(std::string_view url) {
  if (!isCleartextAllowed(url)) throw CleartextBlockedException(std::string(url));
}

EndpointReachTexts endpointReachTexts(EndpointReach reach) {
  switch (reach) {
    case EndpointReach::loopback:
      return {};
    case EndpointReach::privateNetwork:
      return {kPrivateNetworkWarning, kPrivateNetworkCleartextHint, false};
    case EndpointReach::publicInternet:
      return {kPublicInternetWarning, kPublicInternetCleartextHint, true};
  }
  return {};
}

}  // namespace peltrix::ai
