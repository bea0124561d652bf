/*
 * Tests that endpoint URLs are classified as loopback, private network or public internet, and the
 * cleartext rule built on that class. The classifier results feed isCleartextAllowed and
 * assertCleartextAllowed, which are checked row by row to agree with each other. The user-facing
 * warning texts are then checked for each reach.
 */
#include "features/ai_chat/endpoint_reach.h"

#include <gtest/gtest.h>

#include <string>

namespace peltrix::ai {
namespace {

// Pairs a raw URL with its expected reach; the URL may lack a scheme, port or path, or be blank.
struct ReachCase {
  const char* url;
  EndpointReach reach;
};

// Turns the enum into text so a failed EXPECT_EQ prints a readable name instead of a number; the
// trailing return covers values outside the three listed enumerators.
std::string reachName(EndpointReach reach) {
  switch (reach) {
    case EndpointReach::loopback:
      return "loopback";
    case EndpointReach::privateNetwork:
      return "private";
    case EndpointReach::publicInternet:
      return "public";
  }
  return "?";
}

TEST(EndpointReachTest, ClassifiesHostsByWhereTheyAre) {
  // The rows pin these rules: blank input is loopback; scheme and host ignore case; any 127.x.x.x
  // dotted quad is loopback; 172.16 through 172.31 are private while 172.15 and 172.32 are public;
  // single-label and .local names are private; the fc00, fd00 and fe80 IPv6 ranges are private.
  const ReachCase cases[] = {
      {"", EndpointReach::loopback},
      {"   ", EndpointReach::loopback},
      {"http://localhost:11434/v1", EndpointReach::loopback},
      {"HTTP://LOCALHOST:11434", EndpointReach::loopback},
      {"http://[::1]:8080", EndpointReach::loopback},
      {"127.0.0.5", EndpointReach::loopback},
      {"http://127.0.0.1:11434/v1", EndpointReach::loopback},
      {"http://nas.local:11434", EndpointReach::privateNetwork},
      {"http://gpu-box:11434", EndpointReach::privateNetwork},
      {"http://10.1.2.3", EndpointReach::privateNetwork},
      {"http://172.31.0.1", EndpointReach::privateNetwork},
      {"http://172.16.0.1", EndpointReach::privateNetwork},
      {"http://192.168.1.5:11434/v1", EndpointReach::privateNetwork},
      {"192.168.1.5:11434", EndpointReach::privateNetwork},
      {"http://169.254.0.9", EndpointReach::privateNetwork},
      {"http://[fd00::2]", EndpointReach::privateNetwork},
      {"http://[fc00::1]:11434", EndpointReach::privateNetwork},
      {"http://[fe80::1]", EndpointReach::privateNetwork},
      {"http://172.32.0.1", EndpointReach::publicInternet},
      {"http://172.15.0.1", EndpointReach::publicInternet},
      {"http://203.0.113.7", EndpointReach::publicInternet},
      {"http://[2001:db8::1]", EndpointReach::publicInternet},
      {"http://1.2.3", EndpointReach::publicInternet},
      {"https://api.example.com/v1", EndpointReach::publicInternet},
      {"api.example.com/v1", EndpointReach::publicInternet},
      // The host is what follows the user information, not what precedes it.
      {"http://localhost@203.0.113.7/v1", EndpointReach::publicInternet},
      {"http://user:pw@10.0.0.2:11434", EndpointReach::privateNetwork},
      // Names that only look like loopback addresses are names.
      {"http://127.attacker.example/v1", EndpointReach::publicInternet},
      {"http://localhost.attacker.example", EndpointReach::publicInternet},
      // Numeric forms that resolvers read differently from how they look.
      {"http://010.0.0.1", EndpointReach::publicInternet},
      {"http://127.1", EndpointReach::publicInternet},
      {"http://3405803783/v1", EndpointReach::publicInternet},
      {"http://0x7f000001", EndpointReach::publicInternet},
      {"http://10.0.0.300", EndpointReach::publicInternet},
  };
  // Streaming the URL into the failure names the row, since every row otherwise reports the same
  // source line.
  for (const auto& c : cases) {
    EXPECT_EQ(reachName(classifyEndpointReach(c.url)), reachName(c.reach)) << c.url;
  }
}

// Cleartext is allowed for https or for a loopback or private host, and refused for http to a
// public host. The blank URL is allowed because it classifies as loopback.
TEST(EndpointReachTest, CleartextOnlyToLocalHosts) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://203.0.113.7/v1", true},
      {"http://203.0.113.7/v1", false},
      {"  HTTP://203.0.113.7/v1  ", false},
      {"192.168.1.5:11434", true},
      {"http://localhost:11434/v1", true},
      {"http://10.1.2.3:11434", true},
      {"http://[2001:db8::1]:11434", false},
      {"https://[2001:db8::1]:11434", true},
      // Without "://" there is no scheme, whatever precedes the colon; the
      // client would send such a URL as plain http.
      {"api.example.com:80/v1", false},
      {"203.0.113.7:11434", false},
      {"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isCleartextAllowed(c.url), c.allowed) << c.url;
    // Checking the predicate and the throwing form on the same row keeps them from drifting apart;
    // a blocked URL must throw CleartextBlockedException specifically, not just any exception.
    if (c.allowed) {
      EXPECT_NO_THROW(assertCleartextAllowed(c.url)) << c.url;
    } else {
      EXPECT_THROW(assertCleartextAllowed(c.url), CleartextBlockedException) << c.url;
    }
  }
}

// baseUrl() returns the URL exactly as passed, and what() embeds it; the expected text is compared
// byte for byte, so any wording change to the message must be mirrored here.
TEST(EndpointReachTest, BlockedCleartextNamesTheUrl) {
  try {
    assertCleartextAllowed("http://203.0.113.7/v1");
    FAIL() << "not blocked";
  } catch (const CleartextBlockedException& error) {
    EXPECT_EQ(error.baseUrl(), "http://203.0.113.7/v1");
    EXPECT_STREQ(error.what(),
                 "Refusing to send data over unencrypted HTTP to a public host "
                 "(http://203.0.113.7/v1). Use https:// for public servers, or a local-network "
                 "address for Ollama.");
  }
}

TEST(EndpointReachTest, LocalUrlIsASubstringTest) {
  EXPECT_TRUE(isLocalUrl(" HTTP://LOCALHOST:11434 "));
  EXPECT_TRUE(isLocalUrl("http://127.0.0.1:11434/v1"));
  EXPECT_TRUE(isLocalUrl("http://[::1]:11434"));
  EXPECT_FALSE(isLocalUrl("http://127.0.0.2:11434"));
  EXPECT_FALSE(isLocalUrl("http://192.168.1.5:11434"));
  EXPECT_FALSE(isLocalUrl(""));
}

// Loopback gets no warning at all, the private network gets an informational line in the normal
// colour, and a public host gets the blocking notice in the error colour.
TEST(EndpointReachTest, WarningTextsFollowTheReach) {
  EXPECT_TRUE(endpointReachTexts(EndpointReach::loopback).firstLine.empty());
  const auto local = endpointReachTexts(EndpointReach::privateNetwork);
  EXPECT_EQ(local.secondLine,
            "HTTP (unencrypted) works only on your local network; a public server must use "
            "HTTPS.");
  EXPECT_FALSE(local.usesErrorColour);
  const auto pub = endpointReachTexts(EndpointReach::publicInternet);
  EXPECT_EQ(pub.secondLine, "Plain http:// to a public host is blocked — use an https:// address.");
  EXPECT_TRUE(pub.usesErrorColour);
}

}  // namespace
}  // namespace peltrix::ai
