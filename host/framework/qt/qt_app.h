#pragma once
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <map>
#include <memory>
#include <vector>

#include "config/app_context.h"
#include "framework/core/builder.h"
#include "qt_tray.h"
#include "qt_window.h"

class QApplication;
class QWebEngineProfile;

namespace fw::qt {

struct Hooks {
  CommandHandler command_handler;
  SetupHook setup;
  std::vector<WindowEventHook> window_events;
  ClipboardImageWriter clipboard_image;
};

// Calls the application's setup hook; an error from it ends the process.
void run_setup_hook(const SetupHook& hook, App& app);

class QtApp : public QObject, public App {
  Q_OBJECT
 public:
  QtApp(std::unique_ptr<vyntra::AppContext> context, std::vector<PluginDescriptor> descriptors, Hooks hooks);
  ~QtApp() override;

  // Starts plugins, creates the configured windows and calls the setup hook
  // once the event loop is ready; returns the loop's exit code.
  int exec();

  const vyntra::AppContext& context() const override { return *context_; }
  Window* get_webview_window(const std::string& label) override;
  TrayIcon* tray_by_id(const std::string& id) override;
  Result<MenuItem> menu_item(const std::string& id, const std::string& text, bool enabled,
                             const std::optional<std::string>& accelerator) override;
  Result<Menu> menu_with_items(const std::vector<MenuItem>& items) override;
  Result<TrayIcon*> build_tray(TrayIconSpec spec) override;
  Status request_exit(int code) override;
  void cleanup_before_exit() override;
  void spawn(std::function<void()> task) override;
  void run_on_main(std::function<void()> task) override;
  Status write_clipboard_image(QImage image) override;
  std::vector<std::string> args() const override;

  // Creates a window from its settings; fails for a taken label.
  Result<QtWindow*> create_window(const vyntra::WindowSpec& spec);
  // Routes one call from a page: permission check, then plugin or handler.
  void dispatch(Invoke call);
  QWebEngineProfile* profile() const { return profile_; }
  QWidget* main_widget() const;

 private:
  void start();
  void watch_quit_signal();
  void window_gone(const QString& label);
  QUrl page_url(const std::string& url) const;

  std::unique_ptr<vyntra::AppContext> context_;
  std::vector<PluginDescriptor> descriptors_;
  Hooks hooks_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::string, Plugin*> plugin_by_name_;
  std::map<std::string, QtWindow*> windows_;
  std::map<std::string, std::unique_ptr<QtTray>> trays_;
  QWebEngineProfile* profile_ = nullptr;
  QThreadPool pool_;
};

}  // namespace fw::qt
