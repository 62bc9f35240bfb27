#include <gtest/gtest.h>

#include "framework/core/wildcard.h"
#include "framework/plugins/opener/url_policy.h"
#include "framework/plugins/plugins.h"
#include "plugins_test_support.h"

namespace {

using fw::wildcard_match;
using fw::plugins::url_allowed;

// The scopes the main window's open_url grants carry: command scope, then the opener's global scope.
const std::vector<fw::ScopeSet> kGranted = {
    {{"https://*", "http://*"}, {}},
    {{"mailto:*", "tel:*", "http://*", "https://*"}, {}},
};

TEST(PluginsOpenerUrls, OpensWebAndContactAddressesOnly) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b=c#d", true},
      {"http://localhost:8080/", true},
      {"HTTPS://Example.com/", true},
      {"mailto:someone@example.com", true},
      {"tel:+79990000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"vyntra://localhost/index.html", false},
      {"ftp://example.com/", false},
      {"smb://host/share", false},
      {"https://", false},
      {"http:///path-without-host", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_allowed(c.url, kGranted), c.allowed) << c.url;
    EXPECT_EQ(url_allowed(c.url, {}), c.allowed) << c.url << " (no scopes)";
  }
}

TEST(PluginsOpenerUrls, ScopesNarrowTheSchemesAndDenyWins) {
  const std::vector<fw::ScopeSet> web_only = {{{"https://*", "http://*"}, {}}};
  EXPECT_TRUE(url_allowed("https://example.com/", web_only));
  EXPECT_FALSE(url_allowed("mailto:a@b.c", web_only));

  const std::vector<fw::ScopeSet> with_deny = {{{"https://*"}, {}}, {{}, {"https://evil.example/*"}}};
  EXPECT_TRUE(url_allowed("https://good.example/x", with_deny));
  EXPECT_FALSE(url_allowed("https://evil.example/x", with_deny));
}

TEST(PluginsOpenerUrls, WildcardMatchesAnyRun) {
  EXPECT_TRUE(wildcard_match("https://*", "https://x"));
  EXPECT_TRUE(wildcard_match("https://*", "https://"));
  EXPECT_TRUE(wildcard_match("*.example/*", "a.b.example/c"));
  EXPECT_FALSE(wildcard_match("https://*", "http://x"));
  EXPECT_FALSE(wildcard_match("a*c", "abcd"));
  EXPECT_TRUE(wildcard_match("a*c*", "abcd"));
}

TEST(PluginsOpener, RefusesAnAddressOutsideTheAllowList) {
  fake::FakeApp app;
  auto plugin = fw::plugins::make_opener_plugin({});
  EXPECT_EQ(plugin->name(), "opener");
  auto answer = plugins_test::call(*plugin, app, "open_url", QJsonObject{{"url", "file:///etc/passwd"}});
  ASSERT_TRUE(answer.handled);
  EXPECT_FALSE(answer.responder->resolved);
  EXPECT_EQ(answer.responder->value.toString(), "url not allowed: file:///etc/passwd");

  auto missing = plugins_test::call(*plugin, app, "open_url", QJsonObject());
  EXPECT_EQ(missing.responder->value.toString(), "open_url: missing url");
  auto reveal = plugins_test::call(*plugin, app, "reveal_item_in_dir", QJsonObject{{"path", "/no/such/file"}});
  EXPECT_EQ(reveal.responder->value.toString(), "path not found: /no/such/file");
  EXPECT_FALSE(plugins_test::call(*plugin, app, "open_path", QJsonObject{{"path", "/"}}).handled);
}

TEST(PluginsOpener, ClickScriptCanBeSwitchedOff) {
  EXPECT_FALSE(fw::plugins::make_opener_plugin({})->page_script().empty());
  EXPECT_TRUE(fw::plugins::make_opener_plugin(QJsonObject{{"openLinks", false}})->page_script().empty());
}

}  // namespace
