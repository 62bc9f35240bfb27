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

std::string content_security_policy();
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
