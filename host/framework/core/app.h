#pragma once
// The small abstract surface that host code uses. The Qt backend implements
// it for real; tests implement it with fakes.
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "invoke.h"
#include "result.h"

namespace vyntra {
struct AppContext;
}

namespace fw {

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Blurred, Resized, Moved, ThemeChanged, Other };

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Only meaningful for CloseRequested: the window stays open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_title(const std::string& title) = 0;
  virtual Status close() = 0;
  // The taskbar overlay; std::nullopt clears it.
  virtual Status set_overlay_icon(const std::optional<RgbaImage>& icon) = 0;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};

struct MenuEvent {
  std::string id;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Menu {
  std::vector<MenuItem> items;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual std::string id() const = 0;
  virtual Status set_icon(const RgbaImage& icon) = 0;
  virtual Status set_tooltip(const std::string& tooltip) = 0;
};

class App;

struct TrayIconSpec {
  std::string id;
  RgbaImage icon;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = true;
  std::function<void(App&, const MenuEvent&)> on_menu_event;
  std::function<void(TrayIcon&, const TrayIconEvent&)> on_tray_icon_event;
};

class App {
 public:
  virtual ~App() = default;
  virtual const vyntra::AppContext& context() const = 0;
  virtual Window* get_webview_window(const std::string& label) = 0;
  virtual TrayIcon* tray_by_id(const std::string& id) = 0;
  virtual Result<MenuItem> menu_item(const std::string& id, const std::string& text, bool enabled,
                                     const std::optional<std::string>& accelerator) = 0;
  virtual Result<Menu> menu_with_items(const std::vector<MenuItem>& items) = 0;
  virtual Result<TrayIcon*> build_tray(TrayIconSpec spec) = 0;
  // Asks the event loop to end with this code; fails when the loop cannot be reached.
  virtual Status request_exit(int code) = 0;
  // Framework clean-up before an immediate process end.
  virtual void cleanup_before_exit() = 0;
  // Runs work on the multi-threaded runtime; returns at once.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs work on the main thread (from any thread).
  virtual void run_on_main(std::function<void()> task) = 0;
  // Replaces the system clipboard's contents with the picture (8-bit RGBA, or
  // RGBX when opaque), which is used up. Callable from any thread; blocks until
  // done, and keeps the main thread only for handing the result to the clipboard.
  virtual Status write_clipboard_image(QImage image) = 0;
  // The program's command-line arguments (without the program name).
  virtual std::vector<std::string> args() const = 0;
};

}  // namespace fw
