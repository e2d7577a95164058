// The provider's check of a typed host address, before anything is sent to it. Only
// numeric and malformed addresses here: a name would ask a real name server.
#include <gtest/gtest.h>

#include "platform/dplay/address_prompt.h"

namespace {

TEST(HostAddress, NumericAddressesPassAndMalformedOnesAreExplained) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},       {"127.0.0.1:47624", true}, {"10.77.0.1:1", true},
      {"127.0.0.1:0", false},    {"127.0.0.1:65536", false}, {"127.0.0.1:", false},
      {":47624", false},         {"127.0.0.1:4x", false},   {"a b", false},
      {"127.0.0.1/8", false},    {"", false},
  };
  for (auto [text, ok] : cases) {
    std::string why;
    EXPECT_EQ(dplay::CheckHostAddress(text, &why), ok) << text;
    EXPECT_EQ(why.empty(), ok) << text << ": " << why;
  }
}

TEST(HostAddress, NoWindowNoPrompt) {
  // A program without a window is never asked, and asks only once per object.
  bool asked = false;
  EXPECT_TRUE(dplay::AskHostAddressOnce(&asked));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(dplay::AskHostAddressOnce(&asked));
}

}  // namespace
