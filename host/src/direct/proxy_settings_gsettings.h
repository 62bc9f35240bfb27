#pragma once
// Linux: the desktop's proxy settings (GSettings org.gnome.system.proxy) shown
// as the four Internet settings values in the registry's own forms.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "direct/proxy_settings.h"

namespace vyntra {

struct DesktopProxyHost {
  std::string host;
  int port = 0;
};

struct DesktopProxyConfig {
  std::string mode;  // "none", "manual" or "auto"
  std::string autoconfig_url;
  std::vector<std::string> ignore_hosts;
  DesktopProxyHost http, https, socks;
};

using SettingsValues = std::map<std::string, RegValue, std::less<>>;

// ProxyEnable (a double word, 1 for "manual"), ProxyServer ("h:p" for a lone http
// proxy, else "http=h:p;https=h:p;socks=h:p" of the configured ones; a scheme
// counts when its host is set and its port is not 0), ProxyOverride (ignore-hosts
// joined by ";") and, in "auto" mode, AutoConfigURL.
SettingsValues map_desktop_proxy(const DesktopProxyConfig& config);

// Reads the settings through GIO in this process; nothing when the schema is not installed.
std::optional<DesktopProxyConfig> read_desktop_proxy_config();

// The byte form in which a reader process hands the values over.
std::string encode_settings_values(const SettingsValues& values);
std::optional<SettingsValues> decode_settings_values(std::string_view bytes);

enum class DesktopReadMode {
  // GIO starts worker threads (file monitors, D-Bus) that would then share the
  // environment with us; a short-lived child process keeps them out of this one.
  ChildProcess,
  InProcess,
};

std::unique_ptr<InternetSettingsSource> desktop_internet_settings(DesktopReadMode mode);

}  // namespace vyntra
