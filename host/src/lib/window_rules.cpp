/*
 * Keeps the application reachable through its tray icon while the main window is hidden. on_setup
 * builds the menu and the tray and connects their events to the handlers below; closing the main
 * window only hides it, and a tray click, the menu's open entry or a second launch all bring it
 * back through show_main_window.
 */
#include "window_rules.h"

#include <cstdio>
#include <cstdlib>

#include "config/app_context.h"

namespace vyntra {
namespace {

constexpr const char* kMain = "main";

// Unlike a failed Status, which on_setup returns to its caller, this ends the process at once.
[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "vyntra: %s\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

bool started_hidden(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg == "--hidden") return true;
  return false;
}

void show_main_window(fw::App& app) {
  fw::Window* window = app.get_webview_window(kMain);
  if (!window) return;
  // Best effort: each step runs even when the previous one failed.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

fw::Status on_setup(fw::App& app) {
  auto open = app.menu_item("open", "Открыть Vyntra", true, std::nullopt);
  if (!open) return fw::Status::failure(open.error());
  auto quit = app.menu_item("quit", "Выйти", true, std::nullopt);
  if (!quit) return fw::Status::failure(quit.error());
  // The ids given to these items are what on_tray_menu_event compares, so both places must change
  // together.
  auto menu = app.menu_with_items({*open, *quit});
  if (!menu) return fw::Status::failure(menu.error());

  const auto& icon = app.context().default_window_icon;
  if (!icon) fatal("window icon");

  fw::TrayIconSpec spec;
  spec.id = kMain;
  spec.icon = *icon;
  spec.tooltip = app.context().config.product_name;
  spec.menu = *menu;
  spec.menu_on_left_click = false;
  spec.on_menu_event = on_tray_menu_event;
  // Holds app by reference, so app must outlive the tray's callback.
  spec.on_tray_icon_event = [&app](fw::TrayIcon& tray, const fw::TrayIconEvent& event) {
    on_tray_icon_event(app, tray, event);
  };
  auto tray = app.build_tray(std::move(spec));
  if (!tray) return fw::Status::failure(tray.error());

  // The window is shown only after the tray exists; with --hidden the tray is the way to open it.
  if (!started_hidden(app.args())) show_main_window(app);
  return fw::Status::success();
}

void on_tray_menu_event(fw::App& app, const fw::MenuEvent& event) {
  if (event.id == "open") {
    show_main_window(app);
  } else if (event.id == "quit") {
    auto requested = app.request_exit(0);
    // If the exit request is refused, cleanup is run directly and the process ends with code 0, so
    // quitting still works.
    if (!requested) {
      std::fprintf(stderr, "vyntra: exit request failed: %s\n", requested.error().c_str());
      app.cleanup_before_exit();
      std::_Exit(0);
    }
  }
}

void on_tray_icon_event(fw::App& app, fw::TrayIcon&, const fw::TrayIconEvent& event) {
  // Reacts to the release only, so one press and release shows the window once.
  if (event.kind == fw::TrayIconEvent::Kind::Click && event.button == fw::MouseButton::Left &&
      event.state == fw::MouseButtonState::Up) {
    show_main_window(app);
  }
}

void on_window_event(fw::Window& window, fw::WindowEvent& event) {
  // Other windows close normally; only the main one is kept and hidden.
  if (event.kind() == fw::WindowEventKind::CloseRequested && window.label() == kMain) {
    event.prevent_close();
    (void)window.hide();
  }
}

void on_second_instance(fw::App& app, const std::vector<std::string>&, const std::string&) { show_main_window(app); }

}  // namespace vyntra
