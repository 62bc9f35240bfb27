#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "direct/proxy_script.h"

namespace vyntra {
namespace {

constexpr const char* kDomain = "vyntra.example";
constexpr const char* kPrefix =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64,";

ProxySettings manual(std::string server, std::string bypass = "") {
  return ProxySettings{1u, std::move(server), std::move(bypass), ""};
}

TEST(ProxyScript, SafeTokenAllowsOnlyLettersDigitsAndSevenMarks) {
  EXPECT_TRUE(is_safe_pac_token("proxy.corp:8080"));
  EXPECT_TRUE(is_safe_pac_token("*.Corp-1_x"));
  EXPECT_TRUE(is_safe_pac_token("[::1]:3128"));
  for (const char* bad : {"", "a b", "a\"b", "a'b", "a\\b", "http://p:1", "a;b", "a\tb", "a\nb", "пр", "a,b", "a(b",
                          "a)b", "a+b", "a/b", "a=b", "a<b", "a\x7f"}) {
    EXPECT_FALSE(is_safe_pac_token(bad)) << bad;
  }
  EXPECT_FALSE(is_safe_pac_token(std::string("a\0b", 3)));
}

TEST(ProxyScript, Base64UsesStandardAlphabetWithPadding) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [in, out] : vectors) EXPECT_EQ(base64_encode(in), out) << in;
}

// Settings to the exact variable text; the three scripts' lengths cover all three paddings.
TEST(ProxyScript, ExactVariableText) {
  struct Case {
    ProxySettings settings;
    std::string base64;
  };
  const std::vector<Case> cases = {
      {manual("proxy.corp:8080", "<local>;*.corp;10.*"),
       "ZnVuY3Rpb24gRmluZFByb3h5Rm9yVVJMKHVybCwgaG9zdCkgewppZiAoaG9zdCA9PSAidnludHJhLmV4YW1wbGUiIHx8IGRuc0RvbWFpbklz"
       "KGhvc3QsICIudnludHJhLmV4YW1wbGUiKSkgcmV0dXJuICJESVJFQ1QiOwppZiAoaXNQbGFpbkhvc3ROYW1lKGhvc3QpKSByZXR1cm4gIkRJ"
       "UkVDVCI7CmlmIChzaEV4cE1hdGNoKGhvc3QsICIqLmNvcnAiKSkgcmV0dXJuICJESVJFQ1QiOwppZiAoc2hFeHBNYXRjaChob3N0LCAiMTAu"
       "KiIpKSByZXR1cm4gIkRJUkVDVCI7CnJldHVybiAiUFJPWFkgcHJveHkuY29ycDo4MDgwOyBESVJFQ1QiOwp9"},
      {manual("p:1"),
       "ZnVuY3Rpb24gRmluZFByb3h5Rm9yVVJMKHVybCwgaG9zdCkgewppZiAoaG9zdCA9PSAidnludHJhLmV4YW1wbGUiIHx8IGRuc0RvbWFpbklz"
       "KGhvc3QsICIudnludHJhLmV4YW1wbGUiKSkgcmV0dXJuICJESVJFQ1QiOwpyZXR1cm4gIlBST1hZIHA6MTsgRElSRUNUIjsKfQ=="},
      {manual("socks=s:10801"),
       "ZnVuY3Rpb24gRmluZFByb3h5Rm9yVVJMKHVybCwgaG9zdCkgewppZiAoaG9zdCA9PSAidnludHJhLmV4YW1wbGUiIHx8IGRuc0RvbWFpbklz"
       "KGhvc3QsICIudnludHJhLmV4YW1wbGUiKSkgcmV0dXJuICJESVJFQ1QiOwpyZXR1cm4gIlNPQ0tTIHM6MTA4MDE7IERJUkVDVCI7Cn0="},
  };
  for (const auto& c : cases) {
    const auto value = proxy_browser_arguments(c.settings, kDomain);
    ASSERT_TRUE(value) << c.settings.proxy_server;
    EXPECT_EQ(*value, kPrefix + c.base64) << c.settings.proxy_server;
  }
}

TEST(ProxyScript, ExactScriptText) {
  EXPECT_EQ(proxy_auto_config_script(kDomain, "<local>;*.corp;10.*", "PROXY proxy.corp:8080"),
            "function FindProxyForURL(url, host) {\n"
            "if (host == \"vyntra.example\" || dnsDomainIs(host, \".vyntra.example\")) return \"DIRECT\";\n"
            "if (isPlainHostName(host)) return \"DIRECT\";\n"
            "if (shExpMatch(host, \"*.corp\")) return \"DIRECT\";\n"
            "if (shExpMatch(host, \"10.*\")) return \"DIRECT\";\n"
            "return \"PROXY proxy.corp:8080; DIRECT\";\n"
            "}");
}

TEST(ProxyScript, ProxyChoicePerScheme) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"proxy.corp:8080", "PROXY proxy.corp:8080"},
      {"  proxy.corp:8080\t", "PROXY proxy.corp:8080"},
      {"http=p1:80;https=p2:443;socks=s:1080", "PROXY p2:443"},
      {"socks=s:1080;http=p1:80", "PROXY p1:80"},
      {"HTTP=p1:80;socks=s:1080", "PROXY p1:80"},
      {" HttpS = p3:3 ;http=p1:80", "PROXY p3:3"},
      {"https=p1:1;https=p2:2", "PROXY p2:2"},
      {"https=p1:1;https=", std::nullopt},  // a repeated key replaces the earlier value, even with nothing
      {"socks=s:1080", "SOCKS s:1080"},
      {"https=;http=p1:80", "PROXY p1:80"},
      {"https=  ;socks=s:1", "SOCKS s:1"},
      {"garbage;http=p1:80;;", "PROXY p1:80"},
      {"http=a=b", std::nullopt},  // the value is everything after the first "="
      {"ftp=f:21", std::nullopt},
      {"ftp=f:21;gopher=g:70", std::nullopt},
      {"http=;https=", std::nullopt},
      {"http://proxy.corp:8080", std::nullopt},
      {"https=http://p:1", std::nullopt},
      {"proxy corp:8080", std::nullopt},
      {"https=p 2:443;http=p1:80", std::nullopt},  // the chosen address is unsafe: no fallback
      {"[::1]:3128", "PROXY [::1]:3128"},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [server, spec] : cases) EXPECT_EQ(proxy_specification(server), spec) << server;
}

TEST(ProxyScript, BypassEntriesKeptAndDropped) {
  const std::string head =
      "function FindProxyForURL(url, host) {\n"
      "if (host == \"vyntra.example\" || dnsDomainIs(host, \".vyntra.example\")) return \"DIRECT\";\n";
  const std::string tail = "return \"PROXY p:1; DIRECT\";\n}";
  const std::string plain = "if (isPlainHostName(host)) return \"DIRECT\";\n";
  auto match = [](const std::string& e) { return "if (shExpMatch(host, \"" + e + "\")) return \"DIRECT\";\n"; };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {";;  ;", ""},
      {"<LOCAL>", plain},
      {" <Local> ;<local>", plain + plain},
      {"  *.corp  ;10.*", match("*.corp") + match("10.*")},
      {"bad host;ok.host", match("ok.host")},
      {"say\"hi\";ok", match("ok")},
      {"127.0.0.0/8;::1;localhost", match("::1") + match("localhost")},
      {"<local>x;a\nb;192.168.*", match("192.168.*")},
      {"\")) return \"PROXY evil:1\"; //", ""},
  };
  for (const auto& [bypass, lines] : cases) {
    EXPECT_EQ(proxy_auto_config_script(kDomain, bypass, "PROXY p:1"), head + lines + tail) << bypass;
  }
}

TEST(ProxyScript, VariableStaysUnset) {
  const std::vector<std::pair<std::string, ProxySettings>> cases = {
      {"proxy off", {0u, "p:1", "", ""}},
      {"ProxyEnable missing or of another type", {std::nullopt, "p:1", "", ""}},
      {"ProxyEnable 2", {2u, "p:1", "", ""}},
      {"automatic configuration address", {1u, "p:1", "", "http://wpad/wpad.dat"}},
      {"automatic configuration address of spaces", {1u, "p:1", "", "   "}},
      {"no ProxyServer", {1u, "", "<local>", ""}},
      {"ProxyServer of spaces", {1u, "  \t ", "", ""}},
      {"only ftp", {1u, "ftp=f:21", "", ""}},
      {"scheme in the address", {1u, "http://p:1", "", ""}},
      {"space in the address", {1u, "p :1", "", ""}},
      {"quotation mark in the address", {1u, "p\":1", "", ""}},
      {"non-ASCII address", {1u, "прокси:1", "", ""}},
  };
  for (const auto& [name, settings] : cases)
    EXPECT_EQ(proxy_browser_arguments(settings, kDomain), std::nullopt) << name;
}

class FakeEnvironment : public Environment {
 public:
  std::map<std::string, std::string> vars;
  bool contains(const char* name) const override { return vars.count(name) != 0; }
  void set(const char* name, const std::string& value) override { vars[name] = value; }
};

class FakeSource : public InternetSettingsSource {
 public:
  std::optional<std::map<std::string, RegValue, std::less<>>> values;
  int opened = 0;
  std::unique_ptr<SettingsKey> open() override {
    ++opened;
    if (!values) return nullptr;
    return std::make_unique<MapSettingsKey>(*values);
  }
};

TEST(ProxySetup, WritesTheVariableOnlyWhenUnsetAndManual) {
  const std::map<std::string, RegValue, std::less<>> proxy_on = {{"ProxyEnable", reg_dword(1)},
                                                                 {"ProxyServer", reg_string("p:1")}};

  {  // a present variable, even empty, is left alone and the settings are not read
    FakeEnvironment env;
    env.vars[kBrowserArgumentsVariable] = "";
    FakeSource source;
    source.values = proxy_on;
    setup_webview_proxy(env, source, kDomain);
    EXPECT_EQ(env.vars.at(kBrowserArgumentsVariable), "");
    EXPECT_EQ(source.opened, 0);
  }
  {  // the key cannot be opened
    FakeEnvironment env;
    FakeSource source;
    setup_webview_proxy(env, source, kDomain);
    EXPECT_TRUE(env.vars.empty());
    EXPECT_EQ(source.opened, 1);
  }
  {  // proxy off
    FakeEnvironment env;
    FakeSource source;
    source.values = {{"ProxyEnable", reg_dword(0)}, {"ProxyServer", reg_string("p:1")}};
    setup_webview_proxy(env, source, kDomain);
    EXPECT_TRUE(env.vars.empty());
  }
  {
    FakeEnvironment env;
    env.vars["OTHER"] = "x";
    FakeSource source;
    source.values = proxy_on;
    setup_webview_proxy(env, source, kDomain);
    EXPECT_EQ(env.vars.size(), 2u);
    EXPECT_EQ(env.vars.at(kBrowserArgumentsVariable), *proxy_browser_arguments(manual("p:1"), kDomain));
  }
}

}  // namespace
}  // namespace vyntra
