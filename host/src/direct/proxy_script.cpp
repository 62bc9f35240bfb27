/*
 * Turns a manual system proxy into browser arguments held in an environment variable. The
 * parameterless setup_webview_proxy supplies the real environment and settings source, and the
 * other overload reads the settings and passes them to proxy_browser_arguments. From there the
 * server text becomes a proxy specification, the specification and bypass list become a script,
 * and the script goes Base64-encoded behind a fixed prefix. A step that yields nothing ends the
 * chain and leaves the variable untouched.
 */
#include "direct/proxy_script.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "build_settings.h"

namespace vyntra {
namespace {

// The script travels inside a data: URL, so Base64 keeps its quotes, spaces and line breaks out of
// the command line. The payload is appended directly, so the prefix has to end at the comma.
constexpr std::string_view kArgumentsPrefix =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64,";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Gives at least one piece and keeps empty ones: "a;;b" gives "a", "" and "b". The pieces are
// views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::string> checked(std::string_view keyword, std::string_view address) {
  if (!is_safe_pac_token(address)) return std::nullopt;
  std::string spec(keyword);
  spec += ' ';
  spec += address;
  return spec;
}

}  // namespace

bool is_safe_pac_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view(".-_*:[]").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::string> proxy_specification(std::string_view proxy_server) {
  const std::string_view server = trim(proxy_server);
  if (server.empty()) return std::nullopt;
  // Without "=" the text is one address for all schemes: "proxy:8080" gives "PROXY proxy:8080".
  if (server.find('=') == std::string_view::npos) return checked("PROXY", server);

  std::map<std::string, std::string_view> by_scheme;
  for (std::string_view piece : split(server, ';')) {
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    // A scheme named twice keeps its last address.
    by_scheme[ascii_lower(trim(piece.substr(0, eq)))] = trim(piece.substr(eq + 1));
  }
  static constexpr std::pair<std::string_view, std::string_view> kPreference[] = {
      {"https", "PROXY"}, {"http", "PROXY"}, {"socks", "SOCKS"}};
  // The first scheme with a non-empty address decides, even if checked then refuses it:
  // "http=a:80;https=b:443" gives "PROXY b:443".
  for (const auto& [scheme, keyword] : kPreference) {
    const auto it = by_scheme.find(std::string(scheme));
    if (it != by_scheme.end() && !it->second.empty()) return checked(keyword, it->second);
  }
  return std::nullopt;
}

// The domain and specification are inserted as they stand, so they must already fit inside a
// quoted JavaScript string. The domain test comes first because the script's first matching return
// wins.
std::string proxy_auto_config_script(std::string_view service_domain, std::string_view proxy_override,
                                     std::string_view specification) {
  std::string script = "function FindProxyForURL(url, host) {\n";
  script += "if (host == \"";
  script += service_domain;
  script += "\" || dnsDomainIs(host, \".";
  script += service_domain;
  script += "\")) return \"DIRECT\";\n";
  for (std::string_view piece : split(proxy_override, ';')) {
    const std::string_view entry = trim(piece);
    // Tested before the token check, which would refuse the angle brackets. Empty pieces, as after
    // a trailing semicolon, match neither branch and add no rule.
    if (ascii_lower(entry) == "<local>") {
      script += "if (isPlainHostName(host)) return \"DIRECT\";\n";
    } else if (is_safe_pac_token(entry)) {
      script += "if (shExpMatch(host, \"";
      script += entry;
      script += "\")) return \"DIRECT\";\n";
    }
  }
  script += "return \"";
  script += specification;
  script += "; DIRECT\";\n}";
  return script;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned bytes stop a char above 0x7F from sign-extending over its neighbours'
    // bits.
    const std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                            (static_cast<std::uint8_t>(bytes[i + 1]) << 8) | static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Absent bytes count as zero bits and "=" fills the group to four characters: "M" gives
    // "TQ==", "Ma" gives "TWE=".
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> proxy_browser_arguments(const ProxySettings& settings, std::string_view service_domain) {
  // An empty optional also differs from 1, so a missing ProxyEnable means no proxy. A configured
  // script address takes precedence over the manual server.
  if (settings.proxy_enable != 1u || !settings.auto_config_url.empty()) return std::nullopt;
  const auto specification = proxy_specification(settings.proxy_server);
  if (!specification) return std::nullopt;
  const std::string script = proxy_auto_config_script(service_domain, settings.proxy_override, *specification);
  std::string arguments(kArgumentsPrefix);
  arguments += base64_encode(script);
  return arguments;
}

void setup_webview_proxy(Environment& env, InternetSettingsSource& source, std::string_view service_domain) {
  if (env.contains(kBrowserArgumentsVariable)) return;
  const auto key = source.open();
  if (!key) return;
  const auto arguments = proxy_browser_arguments(read_proxy_settings(*key), service_domain);
  if (arguments) env.set(kBrowserArgumentsVariable, *arguments);
}

namespace {

class ProcessEnvironment : public Environment {
 public:
  // A variable set to an empty text still counts as present where the platform keeps such
  // variables.
  bool contains(const char* name) const override { return std::getenv(name) != nullptr; }
  void set(const char* name, const std::string& value) override {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
  }
};

}  // namespace

void setup_webview_proxy() {
  ProcessEnvironment env;
  // Checked here as well as in the overload, so that no settings source is created when the
  // variable is already set.
  if (env.contains(kBrowserArgumentsVariable)) return;
  const auto source = system_internet_settings();
  if (source) setup_webview_proxy(env, *source, build::kServiceDomain);
}

}  // namespace vyntra
