#pragma once
// The web view's proxy auto-config script: with a manual system proxy, the
// service domain and its subdomains go direct, the user's bypass list is kept
// and everything else goes to the proxy, falling back to a direct connection.
#include <optional>
#include <string>
#include <string_view>

#include "direct/proxy_settings.h"

namespace vyntra {

inline constexpr const char* kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// True for a non-empty text of ASCII letters, digits and . - _ * : [ ] only.
bool is_safe_pac_token(std::string_view text);

// "PROXY host:port" or "SOCKS host:port" from a ProxyServer text; nothing when
// no usable address is there or the address is not a safe token.
std::optional<std::string> proxy_specification(std::string_view proxy_server);

// The script's text for a proxy specification and a ProxyOverride text.
std::string proxy_auto_config_script(std::string_view service_domain, std::string_view proxy_override,
                                     std::string_view specification);

// Standard Base64 with padding, no line breaks.
std::string base64_encode(std::string_view bytes);

// The variable's value for these settings, or nothing when the variable must stay unset.
std::optional<std::string> proxy_browser_arguments(const ProxySettings& settings, std::string_view service_domain);

// The process environment as setup_webview_proxy sees it.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual bool contains(const char* name) const = 0;
  virtual void set(const char* name, const std::string& value) = 0;
};

void setup_webview_proxy(Environment& env, InternetSettingsSource& source, std::string_view service_domain);

// Writes the proxy script into WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS when a manual
// system proxy is on and the variable is unset. Call while the process has one thread.
void setup_webview_proxy();

}  // namespace vyntra
