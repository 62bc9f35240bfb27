// Version ordering as the updater uses it to decide whether a feed is newer.
#include <gtest/gtest.h>

#include "config/semver.h"

namespace {

using vyntra::SemVer;

SemVer v(const char* text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.error();
  return parsed.ok() ? *parsed : SemVer{};
}

TEST(UpdaterSemVer, OrdersVersions) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"0.23.1", "0.23.0", 1},
      {"0.23.0", "0.23.0", 0},
      {"0.22.9", "0.23.0", -1},
      {"0.10.0", "0.9.0", 1},  // numeric, not text order
      {"1.0.0", "0.99.99", 1},
      {"0.23.1-beta.1", "0.23.0", 1},
      {"0.23.1-beta.1", "0.23.1", -1},  // a pre-release comes before its release
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"0.23.0+build.7", "0.23.0", 0},  // build metadata has no precedence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v(c.a).compare(v(c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(v(c.b).compare(v(c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(UpdaterSemVer, ParsesParts) {
  SemVer parsed = v("0.23.1-rc.2+linux");
  EXPECT_EQ(parsed.major, 0u);
  EXPECT_EQ(parsed.minor, 23u);
  EXPECT_EQ(parsed.patch, 1u);
  EXPECT_EQ(parsed.pre, "rc.2");
  EXPECT_EQ(parsed.build, "linux");
  EXPECT_EQ(parsed.to_string(), "0.23.1-rc.2+linux");
}

TEST(UpdaterSemVer, RejectsMalformedVersions) {
  for (const char* text : {"", "0.23", "0.23.0.1", "v0.23.1", "00.23.0", "0.23.x", "0.23.0-", "0.23.0-01",
                           "0.23.0-a..b", "0.23.0+", "-1.0.0", " 0.23.1", "0.23.1 "}) {
    EXPECT_FALSE(SemVer::parse(text).ok()) << '"' << text << '"';
  }
}

}  // namespace
