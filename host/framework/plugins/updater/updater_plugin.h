#pragma once
// The updater plugin: "plugin:updater|check" and "plugin:updater|download_and_install".
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/plugin.h"
#include "framework/core/result.h"

namespace fw::plugins {

// `settings` is the UpdaterSettings object: {endpoints: [url], pubkey, windows: {installMode}};
// when empty, the plugin takes the application configuration's "updater" entry.
std::unique_ptr<fw::Plugin> make_updater_plugin(const QJsonObject& settings);

namespace updater {

struct UpdaterOptions {
  // The installation that an update replaces; by default the folder above
  // the running executable's bin/.
  std::function<fw::Result<QString>()> install_root;
  // Certificates trusted for the feed and the package besides the system's.
  QString extra_ca_file;
  // Abort a package download when nothing arrives for this long.
  int download_inactivity_ms = 60'000;
  qint64 max_feed_bytes = 1 << 20;
  qint64 max_package_bytes = qint64(2) << 30;
};

// The build's defaults: the running program's installation, the build's extra CA file.
UpdaterOptions default_options();

std::unique_ptr<fw::Plugin> make_updater_plugin(const QJsonObject& settings, UpdaterOptions options);

}  // namespace updater
}  // namespace fw::plugins
