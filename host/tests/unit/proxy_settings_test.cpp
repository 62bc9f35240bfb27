#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "direct/proxy_script.h"
#include "direct/proxy_settings.h"
#include "direct/proxy_settings_gsettings.h"

namespace vyntra {
namespace {

using Bytes = std::vector<std::uint8_t>;

RegValue raw(RegType type, Bytes data) { return RegValue{type, std::move(data)}; }

// UTF-16LE bytes of plain ASCII text.
Bytes utf16(std::string_view ascii) {
  Bytes out;
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

TEST(ProxySettings, ReadsProxyEnableOnlyFromDoubleWords) {
  const std::vector<std::pair<std::optional<RegValue>, std::optional<std::uint32_t>>> cases = {
      {raw(RegType::Dword, {1, 0, 0, 0}), 1u},
      {raw(RegType::Dword, {0, 0, 0, 1}), 0x01000000u},
      {raw(RegType::DwordBigEndian, {0, 0, 0, 1}), 1u},
      {raw(RegType::DwordBigEndian, {1, 0, 0, 0}), 0x01000000u},
      {raw(RegType::Dword, {0, 0, 0, 0}), 0u},
      {raw(RegType::Qword, {1, 0, 0, 0, 0, 0, 0, 0}), std::nullopt},
      {raw(RegType::Binary, {1, 0, 0, 0}), std::nullopt},
      {raw(RegType::String, utf16(std::string("1\0", 2))), std::nullopt},
      {raw(RegType::None, {1, 0, 0, 0}), std::nullopt},
      {raw(RegType::Dword, {1, 0, 0}), std::nullopt},
      {raw(RegType::Dword, {}), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(read_dword(cases[i].first), cases[i].second) << "case " << i;
}

TEST(ProxySettings, ReadsTextFromTheThreeStringTypes) {
  const std::vector<std::pair<std::optional<RegValue>, std::string>> cases = {
      {raw(RegType::String, utf16(std::string("p:1\0", 4))), "p:1"},
      {raw(RegType::String, utf16(std::string("p:1\0\0\0", 6))), "p:1"},
      {raw(RegType::String, utf16("p:1")), "p:1"},
      {raw(RegType::ExpandString, utf16(std::string("%USERPROFILE%\\x\0", 17))), "%USERPROFILE%\\x"},
      {raw(RegType::MultiString, utf16(std::string("a\0b\0\0", 5))), "a\nb"},
      {raw(RegType::MultiString, utf16(std::string("a\0\0b\0\0", 6))), "a\n\nb"},
      {raw(RegType::String, utf16(std::string("a\0b\0", 4))), std::string("a\0b", 3)},
      {raw(RegType::String, {0x1F, 0x04, 0x40, 0x04, 0, 0}), "Пр"},
      {raw(RegType::String, {0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},  // a surrogate pair
      {raw(RegType::String, {0x3D, 0xD8, 'a', 0}),
       "\xEF\xBF\xBD"
       "a"},  // lone high surrogate
      {raw(RegType::String, {0x00, 0xDE, 'a', 0, 0x3D, 0xD8}),
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"},
      {raw(RegType::String, {'a', 0, 'b'}), "a\xEF\xBF\xBD"},  // a dangling odd byte
      {raw(RegType::String, {}), ""},
      {raw(RegType::Dword, {'a', 0, 'b', 0}), ""},
      {raw(RegType::Binary, utf16("p:1")), ""},
      {raw(RegType::Link, utf16("p:1")), ""},
      {std::nullopt, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(read_text(cases[i].first), cases[i].second) << "case " << i;
}

TEST(ProxySettings, TypedValuesDecideTheScript) {
  const std::string domain = "vyntra.example";
  auto arguments = [&](std::map<std::string, RegValue, std::less<>> values) {
    return proxy_browser_arguments(read_proxy_settings(MapSettingsKey(std::move(values))), domain);
  };
  const auto expected = proxy_browser_arguments(ProxySettings{1u, "p:1", "<local>", ""}, domain);
  ASSERT_TRUE(expected);

  EXPECT_EQ(arguments({{"ProxyEnable", raw(RegType::DwordBigEndian, {0, 0, 0, 1})},
                       {"ProxyServer", reg_string(" p:1 ", RegType::ExpandString)},
                       {"ProxyOverride", reg_string("<local>", RegType::MultiString)},
                       {"AutoConfigURL", reg_dword(7)}}),  // not text: counts as empty
            expected);
  EXPECT_EQ(
      arguments({{"ProxyEnable", raw(RegType::Qword, {1, 0, 0, 0, 0, 0, 0, 0})}, {"ProxyServer", reg_string("p:1")}}),
      std::nullopt);
  EXPECT_EQ(arguments({{"ProxyEnable", reg_string("1")}, {"ProxyServer", reg_string("p:1")}}), std::nullopt);
  EXPECT_EQ(arguments({{"ProxyEnable", reg_dword(1)}, {"ProxyServer", raw(RegType::Binary, utf16("p:1"))}}),
            std::nullopt);
  EXPECT_EQ(arguments({{"ProxyEnable", reg_dword(1)},
                       {"ProxyServer", reg_string("p:1")},
                       {"AutoConfigURL", reg_string("http://wpad/x.pac", RegType::ExpandString)}}),
            std::nullopt);
  // A multi-string proxy list turns into lines, which make the address unsafe.
  EXPECT_EQ(arguments({{"ProxyEnable", reg_dword(1)}, {"ProxyServer", reg_string("p:1\nq:2", RegType::MultiString)}}),
            std::nullopt);
}

TEST(ProxySettingsDesktop, MapsDesktopSettingsToTheRegistryForms) {
  struct Case {
    const char* name;
    DesktopProxyConfig config;
    std::optional<std::string> server, bypass, autoconfig;
    std::uint32_t enable;
  };
  const std::vector<std::string> defaults = {"localhost", "127.0.0.0/8", "::1"};
  const std::vector<Case> cases = {
      {"none", {"none", "", defaults, {"p", 1}, {}, {}}, "p:1", "localhost;127.0.0.0/8;::1", std::nullopt, 0},
      {"lone http", {"manual", "", {}, {"p", 3128}, {}, {}}, "p:3128", "", std::nullopt, 1},
      {"all three",
       {"manual", "", {"<local>", "*.corp"}, {"h", 80}, {"s", 443}, {"k", 1080}},
       "http=h:80;https=s:443;socks=k:1080",
       "<local>;*.corp",
       std::nullopt,
       1},
      {"https only", {"manual", "", {}, {"", 8080}, {"s", 443}, {}}, "https=s:443", "", std::nullopt, 1},
      {"port 0 is not configured", {"manual", "", {}, {"h", 0}, {}, {"k", 1080}}, "socks=k:1080", "", std::nullopt, 1},
      {"IPv6 host",
       {"manual", "", {}, {"::1", 3128}, {"[fe80::1]", 443}, {}},
       "http=[::1]:3128;https=[fe80::1]:443",
       "",
       std::nullopt,
       1},
      {"nothing configured", {"manual", "", {}, {"", 8080}, {"", 0}, {"", 0}}, std::nullopt, "", std::nullopt, 1},
      {"auto", {"auto", "http://wpad/x.pac", {}, {"p", 1}, {}, {}}, "p:1", "", "http://wpad/x.pac", 0},
      {"manual keeps no configuration address",
       {"manual", "http://wpad/x.pac", {}, {"p", 1}, {}, {}},
       "p:1",
       "",
       std::nullopt,
       1},
  };
  for (const auto& c : cases) {
    MapSettingsKey key(map_desktop_proxy(c.config));
    EXPECT_EQ(key.read("ProxyEnable")->type, RegType::Dword) << c.name;
    EXPECT_EQ(read_dword(key.read("ProxyEnable")), c.enable) << c.name;
    for (const auto& [value, expected] : {std::pair{"ProxyServer", &c.server}, std::pair{"ProxyOverride", &c.bypass},
                                          std::pair{"AutoConfigURL", &c.autoconfig}}) {
      const auto read = key.read(value);
      ASSERT_EQ(read.has_value(), expected->has_value()) << c.name << " " << value;
      if (!read) continue;
      EXPECT_EQ(read->type, RegType::String) << c.name << " " << value;
      EXPECT_EQ(read_text(read), **expected) << c.name << " " << value;
    }
  }
}

TEST(ProxySettingsDesktop, ValuesSurviveTheHandOverBetweenProcesses) {
  const SettingsValues values = {{"ProxyEnable", reg_dword(1)},
                                 {"ProxyServer", reg_string("http=h:1;https=Пр:2")},
                                 {"Empty", raw(RegType::Binary, {})}};
  const std::string bytes = encode_settings_values(values);
  const auto back = decode_settings_values(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), values.size());
  for (const auto& [name, value] : values) {
    EXPECT_EQ(back->at(name).type, value.type) << name;
    EXPECT_EQ(back->at(name).data, value.data) << name;
  }
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_EQ(decode_settings_values(bytes.substr(0, cut)), std::nullopt) << cut;
  }
  EXPECT_EQ(decode_settings_values(bytes + "x"), std::nullopt);
}

// The GIO reader against a key file, as `gsettings set` with GSETTINGS_BACKEND=keyfile writes it.
TEST(ProxySettingsDesktop, ReadsTheDesktopSettingsThroughGio) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  ASSERT_TRUE(QDir(config.path()).mkpath("glib-2.0/settings"));
  QFile keyfile(config.path() + "/glib-2.0/settings/keyfile");
  ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
  keyfile.write(
      "[system/proxy]\nmode='manual'\nignore-hosts=['<local>', '*.corp', 'bad host']\n"
      "[system/proxy/http]\nhost='proxy.corp'\nport=3128\n"
      "[system/proxy/socks]\nhost='socks.corp'\nport=1080\n");
  keyfile.close();
  const QByteArray old_backend = qgetenv("GSETTINGS_BACKEND"), old_config = qgetenv("XDG_CONFIG_HOME");
  const bool had_backend = qEnvironmentVariableIsSet("GSETTINGS_BACKEND");
  const bool had_config = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  qputenv("GSETTINGS_BACKEND", "keyfile");
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  const auto restore = qScopeGuard([&] {
    had_backend ? qputenv("GSETTINGS_BACKEND", old_backend) : qunsetenv("GSETTINGS_BACKEND");
    had_config ? qputenv("XDG_CONFIG_HOME", old_config) : qunsetenv("XDG_CONFIG_HOME");
  });

  const auto desktop = read_desktop_proxy_config();
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->mode, "manual");
  EXPECT_EQ(desktop->ignore_hosts, (std::vector<std::string>{"<local>", "*.corp", "bad host"}));
  EXPECT_EQ(desktop->http.host, "proxy.corp");
  EXPECT_EQ(desktop->http.port, 3128);
  EXPECT_EQ(desktop->https.host, "");
  EXPECT_EQ(desktop->https.port, 0);
  EXPECT_EQ(desktop->socks.host, "socks.corp");

  const auto key = desktop_internet_settings(DesktopReadMode::InProcess)->open();
  ASSERT_TRUE(key);
  const ProxySettings settings = read_proxy_settings(*key);
  EXPECT_EQ(settings.proxy_enable, 1u);
  EXPECT_EQ(settings.proxy_server, "http=proxy.corp:3128;socks=socks.corp:1080");
  EXPECT_EQ(settings.proxy_override, "<local>;*.corp;bad host");
  EXPECT_EQ(settings.auto_config_url, "");
}

}  // namespace
}  // namespace vyntra
