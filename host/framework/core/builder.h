#pragma once
#include <functional>
#include <memory>

#include "app.h"
#include "plugin.h"

namespace vyntra {
struct AppContext;
}

namespace fw {

using CommandHandler = std::function<bool(App&, Invoke&)>;
using SetupHook = std::function<Status(App&)>;
using WindowEventHook = std::function<void(Window&, WindowEvent&)>;
// Puts the picture on the system clipboard; called on the thread that asked, so it
// prepares the data there and touches the clipboard itself on the GUI thread only.
using ClipboardImageWriter = std::function<Status(QImage)>;

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop on the calling thread; returns the exit code.
  virtual int run() = 0;
};

class Builder {
 public:
  virtual ~Builder() = default;
  virtual void plugin(PluginDescriptor descriptor) = 0;
  virtual void invoke_handler(CommandHandler handler) = 0;
  virtual void setup(SetupHook hook) = 0;
  virtual void on_window_event(WindowEventHook hook) = 0;
  // What `App::write_clipboard_image` runs; without one, writing an image fails.
  virtual void clipboard_image_writer(ClipboardImageWriter writer) = 0;
  // Builds the application; an error comes back before any loop starts.
  virtual Result<std::unique_ptr<Application>> build(std::unique_ptr<vyntra::AppContext> context) = 0;
};

}  // namespace fw
