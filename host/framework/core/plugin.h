#pragma once
// Plugins: each brings its commands ("plugin:<name>|<command>"), its
// permission catalogue, an optional page script and a set-up step.
#include <QJsonObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "invoke.h"
#include "result.h"

namespace vyntra {
struct PluginManifest;
}

namespace fw {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once the event loop is ready, before the application's setup hook.
  virtual Status setup(App& /*app*/) { return Status::success(); }
  // Handles "plugin:<name>|<command>" (command without prefix). Returns false
  // when the plugin has no such command; the framework then answers
  // "Command <full name> not found". Must answer the call (now or later).
  virtual bool handle(App& app, const std::string& command, Invoke& call) = 0;
  // Script injected into every page before it runs; empty for none.
  virtual std::string page_script() const { return {}; }
};

// How run() registers a plugin: its name, the settings this program chose
// and a factory the backend calls when it builds the application.
struct PluginDescriptor {
  std::string name;
  QJsonObject settings;
  std::function<std::unique_ptr<Plugin>(const QJsonObject& settings)> make;
};

}  // namespace fw
