#pragma once
// The current user's Internet settings as the registry hands them out: typed
// values under one key, and how the proxy values are read from them. The
// platform supplies the key (the registry on Windows, the desktop's proxy
// settings on Linux, see proxy_settings_gsettings.h).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyntra {

// Value types as the registry names them.
enum class RegType {
  None,
  String,        // REG_SZ
  ExpandString,  // REG_EXPAND_SZ
  Binary,        // REG_BINARY
  Dword,         // REG_DWORD (little-endian)
  DwordBigEndian,
  Link,
  MultiString,  // REG_MULTI_SZ
  Qword,
};

// One value with its raw data; text data is UTF-16LE.
struct RegValue {
  RegType type = RegType::None;
  std::vector<std::uint8_t> data;
};

// An opened key. `read` gives no value when it is missing or unreadable.
class SettingsKey {
 public:
  virtual ~SettingsKey() = default;
  virtual std::optional<RegValue> read(std::string_view name) const = 0;
};

// Where the Internet settings key lives. `open` gives null when it cannot be opened.
class InternetSettingsSource {
 public:
  virtual ~InternetSettingsSource() = default;
  virtual std::unique_ptr<SettingsKey> open() = 0;
};

// A key held in memory.
class MapSettingsKey : public SettingsKey {
 public:
  explicit MapSettingsKey(std::map<std::string, RegValue, std::less<>> values) : values_(std::move(values)) {}
  std::optional<RegValue> read(std::string_view name) const override;

 private:
  std::map<std::string, RegValue, std::less<>> values_;
};

// The four values the proxy script is made from.
struct ProxySettings {
  std::optional<std::uint32_t> proxy_enable;  // none when missing, of another type or unreadable
  std::string proxy_server;
  std::string proxy_override;
  std::string auto_config_url;
};

// A 32-bit number from a little- or big-endian double word; nothing for any other value.
std::optional<std::uint32_t> read_dword(const std::optional<RegValue>& value);
// Text from a plain, expandable or multi-string value as UTF-8; the empty text for anything else.
std::string read_text(const std::optional<RegValue>& value);
// Reads ProxyEnable, ProxyServer, ProxyOverride and AutoConfigURL, in that order.
ProxySettings read_proxy_settings(const SettingsKey& key);

// Helpers for sources that build values from UTF-8 text and numbers; a multi-string
// takes its strings separated by line feeds.
RegValue reg_string(std::string_view utf8, RegType type = RegType::String);
RegValue reg_dword(std::uint32_t number);

// The Internet settings source of this platform.
std::unique_ptr<InternetSettingsSource> system_internet_settings();

}  // namespace vyntra
