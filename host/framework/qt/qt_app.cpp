/*
 * Sets up the web profile and plugins, then runs the program's windows, trays, page calls and
 * background tasks. The constructor prepares what pages depend on; exec() queues start(), which
 * sets up plugins, opens the configured windows and calls the setup hook, in that order. Calls
 * from pages arrive in dispatch(), which checks them before a plugin or the command handler sees
 * them. SIGTERM and request_exit() both end the event loop through a queued exit, and spawn() and
 * run_on_main() move work to the pool and back.
 */
#include "qt_app.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core_plugins.h"
#include "framework/plugins/plugins.h"
#include "own_fetch.h"
#include "scheme_handler.h"

namespace fw::qt {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "vyntra: %s\n", message.c_str());
  // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
  // flushed first.
  std::fflush(stderr);
  std::_Exit(101);
}

// SIGTERM (the end of the desktop session, or a plain `kill`) reaches the event loop through
// this pipe; the handler itself may only write to it.
int quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  const char byte = 1;
  // write() is allowed in a signal handler. The pipe does not block: if it is full the write
  // fails, but the bytes already there still wake the loop.
  [[maybe_unused]] ssize_t written = ::write(quit_pipe[1], &byte, 1);
}

std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

// "plugin:window|set_title" -> ("window", "set_title")
bool split_plugin_command(const std::string& full, std::string& plugin, std::string& command) {
  constexpr std::string_view prefix = "plugin:";
  if (full.rfind(prefix, 0) != 0) return false;
  auto bar = full.find('|', prefix.size());
  if (bar == std::string::npos) return false;
  // In "plugin:window|set_title" the prefix is 7 characters and the bar is at 13, so the name is 6
  // characters from 7 and the command starts at 14. An empty half gives false, and dispatch() then
  // treats the text as an application command.
  plugin = full.substr(prefix.size(), bar - prefix.size());
  command = full.substr(bar + 1);
  return !plugin.empty() && !command.empty();
}

}  // namespace

void run_setup_hook(const SetupHook& hook, App& app) {
  if (!hook) return;
  auto status = hook(app);
  if (!status) fatal("failed to setup app: " + status.error());
}

QtApp::QtApp(std::unique_ptr<vyntra::AppContext> context, std::vector<PluginDescriptor> descriptors, Hooks hooks)
    : context_(std::move(context)), descriptors_(std::move(descriptors)), hooks_(std::move(hooks)) {
  // At least 8 threads even on a machine with fewer cores: 4 cores give 8, 16 give 16.
  pool_.setMaxThreadCount(std::max(8, QThread::idealThreadCount()));

  // The page's storage lives in the per-user data folder named by the identifier.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" +
                       QString::fromStdString(context_->config.identifier);
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/" +
                        QString::fromStdString(context_->config.identifier);
  QDir().mkpath(data);
  // The name makes this a profile kept on disk; Qt keeps an unnamed one in memory only.
  profile_ = new QWebEngineProfile(QStringLiteral("webview"), this);
  profile_->setPersistentStoragePath(data + "/webview");
  profile_->setCachePath(cache + "/webview");
  // Session cookies are saved too, so they outlive a restart.
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  // Our pages come from a local scheme; they reach the service over the
  // network, within what the content security policy lists.
  profile_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  // Call sounds play in a window that is hidden and was never clicked.
  profile_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  profile_->installUrlSchemeHandler(kScheme, new AssetSchemeHandler(*context_, this));
  profile_->setNotificationPresenter([](std::unique_ptr<QWebEngineNotification> notification) {
    fw::plugins::present_web_notification(notification->title(), notification->message());
    // Tells the page its notification was shown, which fires the page's show event.
    notification->show();
  });

  QWebEngineScript bootstrap;
  bootstrap.setName(QStringLiteral("vyntra-ipc"));
  // Runs before the page's own scripts, so they find the IPC object already there. It must be the
  // main world: objects set in an isolated world are invisible to the page.
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(QWebEngineScript::MainWorld);
  bootstrap.setRunsOnSubFrames(false);
  bootstrap.setSourceCode(bootstrap_script());
  profile_->scripts()->insert(bootstrap);

  QWebEngineScript fetch_shim;
  fetch_shim.setName(QStringLiteral("vyntra-own-fetch"));
  // As early as the IPC script, before page code can keep a reference to the native fetch.
  fetch_shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
  fetch_shim.setWorldId(QWebEngineScript::MainWorld);
  fetch_shim.setRunsOnSubFrames(false);
  fetch_shim.setSourceCode(own_fetch_script());
  profile_->scripts()->insert(fetch_shim);

  // Core plugins first, then the registered ones in order.
  for (auto& plugin : make_core_plugins(*this)) plugins_.push_back(std::move(plugin));
  for (auto& descriptor : descriptors_) {
    auto plugin = descriptor.make(descriptor.settings);
    if (!plugin) fatal("plugin " + descriptor.name + " could not be created");
    plugins_.push_back(std::move(plugin));
  }
  for (auto& plugin : plugins_) {
    // A later plugin with the same name takes over the routing of calls, though both stay in
    // plugins_ and both are set up.
    plugin_by_name_[plugin->name()] = plugin.get();
    auto script = plugin->page_script();
    if (script.empty()) continue;
    QWebEngineScript page_script;
    page_script.setName(QString::fromStdString("plugin-" + plugin->name()));
    // Runs once the document is built, well after the IPC script, so a plugin's script can rely on
    // it.
    page_script.setInjectionPoint(QWebEngineScript::DocumentReady);
    page_script.setWorldId(QWebEngineScript::MainWorld);
    page_script.setRunsOnSubFrames(false);
    page_script.setSourceCode(QString::fromStdString(script));
    profile_->scripts()->insert(page_script);
  }
}

QtApp::~QtApp() {
  // Pages go before their profile.
  for (auto& [label, window] : windows_) delete window;
  windows_.clear();
  trays_.clear();
  // Gives spawned tasks up to two seconds to finish while the other members still exist.
  pool_.waitForDone(2000);
}

QUrl QtApp::page_url(const std::string& url) const {
  QUrl base(QString(kOrigin) + "/");
  return base.resolved(QUrl(QString::fromStdString(url)));
}

int QtApp::exec() {
  watch_quit_signal();
  // Queued so that start() runs inside the loop; Qt ignores an exit() made before exec().
  QTimer::singleShot(0, this, [this] { start(); });
  int code = QApplication::exec();
  return code;
}

void QtApp::start() {
  // Plugins come before windows, since a page may call them as soon as it loads.
  for (auto& plugin : plugins_) {
    auto status = plugin->setup(*this);
    if (!status) fatal("plugin " + plugin->name() + " failed to start: " + status.error());
  }
  for (const auto& spec : context_->config.windows) {
    if (!spec.create) continue;
    auto window = create_window(spec);
    if (!window) fatal("window " + spec.label + " could not be created: " + window.error());
  }
  run_setup_hook(hooks_.setup, *this);
}

Result<QtWindow*> QtApp::create_window(const vyntra::WindowSpec& spec) {
  if (spec.label.empty()) return Error{"a window needs a label"};
  // A second window under the same label would overwrite the first one's entry, and the destructor
  // would no longer find it to delete.
  if (windows_.count(spec.label)) return Error{"a window with label `" + spec.label + "` already exists"};
  QUrl url = page_url(spec.url);
  if (url.scheme() != kScheme || url.host() != "localhost")
    return Error{"windows show only the application's own pages"};
  auto hook = [this](Window& window, WindowEvent& event) {
    for (auto& h : hooks_.window_events) h(window, event);
  };
  auto* window = new QtWindow(
      spec, profile_, [this](Invoke call) { dispatch(std::move(call)); }, hook, context_->default_window_icon);
  // Entered in the map before loading, so lookups by label already work when the page makes its
  // first call.
  windows_[spec.label] = window;
  connect(window, &QtWindow::destroyedWindow, this, &QtApp::window_gone);
  window->load(url);
  window->apply_initial_visibility(spec);
  return window;
}

void QtApp::window_gone(const QString& label) {
  auto it = windows_.find(label.toStdString());
  if (it == windows_.end()) return;
  // Deletion waits for the loop because the window may still be emitting the signal that led here.
  // The label is free at once, and a repeated signal finds no entry and returns.
  it->second->deleteLater();
  windows_.erase(it);
}

void QtApp::dispatch(Invoke call) {
  const bool own_content = call.origin == kOrigin;
  std::string plugin_name, command;
  if (split_plugin_command(call.command, plugin_name, command)) {
    // The check takes the full command text and precedes the plugin lookup, so a refused call gets
    // the same answer whether or not the plugin exists.
    auto decision = context_->permissions.check(call.command, call.window_label, own_content);
    if (!decision.allowed) {
      call.responder->reject_text(vyntra::not_allowed_text(call.command));
      return;
    }
    for (const auto& scope : decision.scopes) call.scopes.push_back({scope.allow, scope.deny});
    auto it = plugin_by_name_.find(plugin_name);
    // False from handle() means an unknown command. The plugin must then leave the call's
    // responder and command intact, as both are used for the answer.
    if (it == plugin_by_name_.end() || !it->second->handle(*this, command, call))
      call.responder->reject_text(not_found(call.command));
    return;
  }
  // The application's own commands: open to every window of our own pages.
  if (!own_content) {
    call.responder->reject_text(vyntra::not_allowed_text(call.command));
    return;
  }
  // Copied before the handler gets the call, so the not-found answer does not depend on what the
  // handler leaves in it.
  const std::string name = call.command;
  auto responder = call.responder;
  if (!hooks_.command_handler || !hooks_.command_handler(*this, call)) responder->reject_text(not_found(name));
}

Window* QtApp::get_webview_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

QWidget* QtApp::main_widget() const {
  auto it = windows_.find("main");
  return it == windows_.end() ? nullptr : it->second;
}

TrayIcon* QtApp::tray_by_id(const std::string& id) {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.get();
}

Result<MenuItem> QtApp::menu_item(const std::string& id, const std::string& text, bool enabled,
                                  const std::optional<std::string>& accelerator) {
  if (id.empty()) return Error{"a menu item needs an id"};
  return MenuItem{id, text, enabled, accelerator};
}

Result<Menu> QtApp::menu_with_items(const std::vector<MenuItem>& items) { return Menu{items}; }

Result<TrayIcon*> QtApp::build_tray(TrayIconSpec spec) {
  if (trays_.count(spec.id)) return Error{"a tray icon with id `" + spec.id + "` already exists"};
  // Copied because spec is moved into the tray before the map needs the key.
  std::string id = spec.id;
  auto tray = std::make_unique<QtTray>(*this, std::move(spec));
  // The map keeps ownership; the pointer is valid until cleanup_before_exit() or the destructor
  // clears trays_.
  TrayIcon* handle = tray.get();
  trays_[id] = std::move(tray);
  return handle;
}

// SIGTERM quits the way the tray's "Выйти" does: the web engine shuts down and writes out what the
// pages stored in their last seconds, which the default action (an immediate end) would lose.
void QtApp::watch_quit_signal() {
  // If the pipe cannot be made, SIGTERM keeps its default action. O_NONBLOCK is also what ends the
  // read loop below once the pipe is empty.
  if (::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char byte;
    // Empties the pipe, as any byte left would activate the notifier again.
    while (::read(quit_pipe[0], &byte, 1) > 0) {
    }
    request_exit(0);
  });
  struct sigaction action {};
  // Installed last, when the pipe and its notifier are ready to receive the byte.
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

Status QtApp::request_exit(int code) {
  // Queued, so it can be called from another thread and the caller finishes its current work
  // first. Success means only that the exit was posted.
  QMetaObject::invokeMethod(
      qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
  return Status::success();
}

void QtApp::cleanup_before_exit() { trays_.clear(); }

// Tasks wait in a queue when all threads are busy. They run off the main thread, so anything
// touching windows must go through run_on_main().
void QtApp::spawn(std::function<void()> task) { pool_.start(std::move(task)); }

void QtApp::run_on_main(std::function<void()> task) {
  // Queued even when called on the main thread: the task runs later from the loop, never inside
  // this call.
  QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
}

Status QtApp::write_clipboard_image(QImage image) {
  const ClipboardImageWriter& write = hooks_.clipboard_image;
  if (!write) return Status::failure("clipboard: no image writer");
  return write(std::move(image));
}

std::vector<std::string> QtApp::args() const {
  std::vector<std::string> out;
  const QStringList list = QCoreApplication::arguments();
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < list.size(); ++i) out.push_back(list[i].toStdString());
  return out;
}

}  // namespace fw::qt
