// Reading the update feed.
#include <gtest/gtest.h>

#include "framework/plugins/updater/update_feed.h"

namespace {

using fw::plugins::updater::parse_feed;

TEST(UpdaterFeed, ReadsAWellFormedFeed) {
  auto feed = parse_feed(R"({"version":"0.23.1","notes":"Fixes","pub_date":"2025-05-01T10:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"d2lu"},
                 "linux-x86_64":{"url":"https://localhost:8443/updates/vyntra.tar.gz","signature":"c2ln"}}})");
  ASSERT_TRUE(feed.ok()) << feed.error();
  // The version is kept both as the feed's text and in parsed form, whose patch part is 1 here.
  EXPECT_EQ(feed->version_text, "0.23.1");
  EXPECT_EQ(feed->version.patch, 1u);
  EXPECT_EQ(feed->notes.value_or(""), "Fixes");
  EXPECT_EQ(feed->pub_date.value_or(""), "2025-05-01T10:00:00Z");
  // The feed lists two platforms, and the linux-x86_64 entry has to be the one that becomes the
  // package.
  ASSERT_TRUE(feed->package.has_value()) << feed->package_error;
  EXPECT_EQ(feed->package->url.toString(), "https://localhost:8443/updates/vyntra.tar.gz");
  EXPECT_EQ(feed->package->signature, "c2ln");
}

// notes is null and pub_date is absent; both must read as no value. The address also shows that
// plain http is accepted.
TEST(UpdaterFeed, NotesAndDateAreOptional) {
  auto feed = parse_feed(R"({"version":"1.0.0","notes":null,
    "platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/p","signature":"c2ln"}}})");
  ASSERT_TRUE(feed.ok()) << feed.error();
  EXPECT_FALSE(feed->notes.has_value());
  EXPECT_FALSE(feed->pub_date.has_value());
}

TEST(UpdaterFeed, RefusesWhatIsNotAFeed) {
  struct Case {
    const char* json;
    const char* error_part;
  };
  // The cases go from the outside in: text that is not JSON, JSON that is not an object, a version
  // that is missing or not a text, a version without three numeric parts, and optional fields that
  // are present with the wrong type.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{\"version\":", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {R"({"notes":"x"})", "has no version"},
      {R"({"version":23})", "has no version"},
      {R"({"version":"0.23"})", "version is not valid"},
      {R"({"version":"latest"})", "version is not valid"},
      {R"({"version":"0.23.1","notes":5})", "\"notes\" is not a text"},
      {R"({"version":"0.23.1","pub_date":{}})", "\"pub_date\" is not a text"},
  };
  for (const auto& c : cases) {
    auto feed = parse_feed(c.json);
    ASSERT_FALSE(feed.ok()) << c.json;
    EXPECT_NE(feed.error().find(c.error_part), std::string::npos) << c.json << " -> " << feed.error();
  }
}

// A bad package entry is not a bad feed: parsing still succeeds, with package empty and the reason
// in package_error. A caller can therefore compare versions first and complain about the package
// only when the update is wanted.
TEST(UpdaterFeed, ExplainsAMissingOrBrokenPackageEntry) {
  struct Case {
    const char* platforms;
    const char* error_part;
  };
  // An empty signature counts as a missing one. The address has to be absolute and use http or
  // https, so a file address and a relative path are both refused.
  const Case cases[] = {
      {"", "lists no platforms"},
      {R"(,"platforms":[])", "lists no platforms"},
      {R"(,"platforms":{"windows-x86_64":{"url":"https://x/w","signature":"s"}})", "no package for linux-x86_64"},
      {R"(,"platforms":{"linux-x86_64":{"signature":"s"}})", "has no url"},
      {R"(,"platforms":{"linux-x86_64":{"url":"https://x/p"}})", "has no signature"},
      {R"(,"platforms":{"linux-x86_64":{"url":"https://x/p","signature":""}})", "has no signature"},
      {R"(,"platforms":{"linux-x86_64":{"url":"file:///etc/passwd","signature":"s"}})", "not an http(s) address"},
      {R"(,"platforms":{"linux-x86_64":{"url":"relative/p.tar.gz","signature":"s"}})", "not an http(s) address"},
  };
  for (const auto& c : cases) {
    // Each platforms text brings its own leading comma, so the empty one still gives valid JSON,
    // just without that key.
    std::string json = std::string(R"({"version":"0.23.1")") + c.platforms + "}";
    auto feed = parse_feed(QByteArray::fromStdString(json));
    ASSERT_TRUE(feed.ok()) << json << ": " << feed.error();
    EXPECT_FALSE(feed->package.has_value()) << json;
    EXPECT_NE(feed->package_error.find(c.error_part), std::string::npos) << json << " -> " << feed->package_error;
  }
}

}  // namespace
