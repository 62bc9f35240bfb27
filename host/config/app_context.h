#pragma once
// The build's fixed configuration, built once at start-up.
#include <QJsonObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../framework/core/image.h"
#include "assets.h"
#include "permissions.h"
#include "semver.h"
#include "window_spec.h"

namespace vyntra {

struct ApplicationConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  QUrl dev_url;
  std::string frontend_dist;
  std::vector<WindowSpec> windows;
  std::string csp;
  std::vector<std::string> packaging_icons;
  QJsonObject plugins;  // plugin name -> settings
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  ApplicationConfig config;
  EmbeddedAssetTable assets;
  std::optional<fw::RgbaImage> default_window_icon;
  PackageInfo package;
  PermissionTable permissions;
};

// The page's policy for this build's service, media and GIF hosts.
std::string content_security_policy();
// The policy for the given hosts; a development build (service host on localhost with a port)
// also admits the GIF domain on the dev service's port, where the dev service serves its pictures.
std::string content_security_policy(const std::string& service_host, const std::string& media_host,
                                    const std::string& gif_domain);
// The port of a service host on "localhost" ("localhost:8443" gives "8443"); empty otherwise.
std::string development_port(const std::string& service_host);
QJsonObject updater_settings();
WindowSpec main_window_spec();
// The program's own icon at the desktop's large-icon size (32 when unknown).
std::optional<fw::RgbaImage> load_default_window_icon(int large_icon_size);
// The desktop's large-icon size, recorded on the GUI thread at start (0 when unknown).
void set_system_large_icon_size(int size);
int system_large_icon_size();

// Aborts the process (message on stderr) when a configured value does not parse.
std::unique_ptr<AppContext> build_app_context(EmbeddedAssetTable assets);

}  // namespace vyntra
