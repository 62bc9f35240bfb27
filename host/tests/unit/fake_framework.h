/*
 * Keeps windows, trays, answers and channel messages in memory, in plain fields that tests fill
 * beforehand and read afterwards. A test wraps a command with make_call, passes it to the code
 * under test together with a FakeApp, and looks at the responder and the fakes. Entries in the
 * fail maps make the named operation return that error text. Spawned tasks wait until run_spawned
 * is called, while tasks for the main thread run at once.
 */
#pragma once
// A fake of the framework's surface that records what host code asks of it.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "framework/core/app.h"
#include "framework/core/invoke.h"

namespace fake {

struct FakeWindow : fw::Window {
  std::string label_;
  std::vector<std::string> calls;  // "show", "unminimize", "set_focus", "hide", ...
  std::optional<fw::RgbaImage> overlay;
  std::string title;
  std::map<std::string, std::string> fail;  // operation -> error text

  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  // Logs the name before looking for a failure, so calls lists failed attempts too. With
  // fail["show"] = "gone", show() adds "show" and returns a failure with the text "gone".
  fw::Status op(const std::string& name) {
    calls.push_back(name);
    if (auto it = fail.find(name); it != fail.end()) return fw::Status::failure(it->second);
    return fw::Status::success();
  }
  fw::Status show() override { return op("show"); }
  fw::Status hide() override { return op("hide"); }
  fw::Status unminimize() override { return op("unminimize"); }
  fw::Status set_focus() override { return op("set_focus"); }
  fw::Status close() override { return op("close"); }
  fw::Status set_title(const std::string& t) override {
    auto s = op("set_title");
    if (s) title = t;
    return s;
  }
  fw::Status set_overlay_icon(const std::optional<fw::RgbaImage>& icon) override {
    auto s = op("set_overlay_icon");
    // Stored only on success, so after a failure the test still finds the earlier overlay. An
    // empty icon is stored as well and clears it.
    if (s) overlay = icon;
    return s;
  }
};

// Unlike the window it keeps no list of calls: a test sees the last values that were accepted. The
// keys in fail are "set_icon" and "set_tooltip".
struct FakeTray : fw::TrayIcon {
  std::string id_;
  fw::RgbaImage icon;
  std::string tooltip;
  std::map<std::string, std::string> fail;
  explicit FakeTray(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  fw::Status set_icon(const fw::RgbaImage& i) override {
    if (auto it = fail.find("set_icon"); it != fail.end()) return fw::Status::failure(it->second);
    icon = i;
    return fw::Status::success();
  }
  fw::Status set_tooltip(const std::string& t) override {
    if (auto it = fail.find("set_tooltip"); it != fail.end()) return fw::Status::failure(it->second);
    tooltip = t;
    return fw::Status::success();
  }
};

struct FakeApp : fw::App {
  vyntra::AppContext ctx;
  // Held by pointer, so the references from add_window and add_tray stay valid while other entries
  // are added or removed.
  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  std::map<std::string, std::unique_ptr<FakeTray>> trays;
  std::vector<fw::TrayIconSpec> built_trays;
  std::vector<int> exit_requests;
  bool exit_fails = false;
  bool cleaned_up = false;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> fail;  // "menu_item", "menu", "tray" -> error text
  std::vector<std::function<void()>> spawned;

  FakeWindow& add_window(const std::string& label) {
    auto& w = windows[label];
    // A label used again destroys the earlier window, and references to it must not be used after
    // that.
    w = std::make_unique<FakeWindow>(label);
    return *w;
  }
  FakeTray& add_tray(const std::string& id) {
    auto& t = trays[id];
    t = std::make_unique<FakeTray>(id);
    return *t;
  }

  const vyntra::AppContext& context() const override { return ctx; }
  fw::Window* get_webview_window(const std::string& label) override {
    auto it = windows.find(label);
    // Null stands for a window that does not exist; tests get there by clearing the map.
    return it == windows.end() ? nullptr : it->second.get();
  }
  fw::TrayIcon* tray_by_id(const std::string& id) override {
    auto it = trays.find(id);
    return it == trays.end() ? nullptr : it->second.get();
  }
  fw::Result<fw::MenuItem> menu_item(const std::string& id, const std::string& text, bool enabled,
                                     const std::optional<std::string>& accel) override {
    if (auto it = fail.find("menu_item"); it != fail.end()) return fw::Error{it->second};
    return fw::MenuItem{id, text, enabled, accel};
  }
  fw::Result<fw::Menu> menu_with_items(const std::vector<fw::MenuItem>& items) override {
    if (auto it = fail.find("menu"); it != fail.end()) return fw::Error{it->second};
    return fw::Menu{items};
  }
  fw::Result<fw::TrayIcon*> build_tray(fw::TrayIconSpec spec) override {
    if (auto it = fail.find("tray"); it != fail.end()) return fw::Error{it->second};
    auto& tray = add_tray(spec.id);
    // The icon and tooltip are written straight to the fields, and must be read from spec before
    // it is moved into built_trays below.
    tray.icon = spec.icon;
    tray.tooltip = spec.tooltip;
    built_trays.push_back(std::move(spec));
    return static_cast<fw::TrayIcon*>(&tray);
  }
  fw::Status request_exit(int code) override {
    // The code is recorded even when the request is set to fail.
    exit_requests.push_back(code);
    return exit_fails ? fw::Status::failure("event loop gone") : fw::Status::success();
  }
  void cleanup_before_exit() override { cleaned_up = true; }
  void spawn(std::function<void()> task) override { spawned.push_back(std::move(task)); }
  // Runs the task on the calling thread, before returning.
  void run_on_main(std::function<void()> task) override { task(); }
  std::vector<std::string> args() const override { return arguments; }
  std::optional<fw::RgbaImage> clipboard_image;
  bool clipboard_fails = false;
  fw::Status write_clipboard_image(QImage image) override {
    if (clipboard_fails) return fw::Status::failure("clipboard unavailable");
    // Puts the bytes in the order red, green, blue, alpha whatever format came in. Each row then
    // gives width * 4 bytes, so a 3 x 2 image becomes 24 bytes without row padding.
    image.convertTo(QImage::Format_RGBA8888);
    fw::RgbaImage copied{uint32_t(image.width()), uint32_t(image.height()), {}};
    for (int y = 0; y < image.height(); ++y)
      copied.rgba.insert(copied.rgba.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 4);
    clipboard_image = std::move(copied);
    return fw::Status::success();
  }

  void run_spawned() {
    // The list is moved out first because a task may spawn another, which would change the vector
    // during the loop. Such a task waits for the next run_spawned.
    auto tasks = std::move(spawned);
    spawned.clear();
    for (auto& t : tasks) t();
  }
};

// Records the answer to one call.
struct RecordingResponder : fw::Responder {
  std::mutex mu;
  // Counts every answer, though only the first one sets resolved and value, so a test can notice a
  // second. It also tells a rejected call from an unanswered one, as resolved is false for both.
  int answers = 0;
  bool resolved = false;
  QJsonValue value;
  void resolve(const QJsonValue& v) override {
    std::lock_guard lock(mu);
    // The old count is compared: the first answer sees 0 and is stored, the second sees 1 and is
    // only counted.
    if (answers++ == 0) {
      resolved = true;
      value = v;
    }
  }
  void reject(const QJsonValue& v) override {
    std::lock_guard lock(mu);
    if (answers++ == 0) {
      resolved = false;
      value = v;
    }
  }
};

// Keeps the messages in the order they were sent, and sending always succeeds.
struct RecordingChannel : fw::Channel {
  std::mutex mu;
  std::vector<QJsonValue> messages;
  uint64_t id() const override { return 1; }
  fw::Status send(const QJsonValue& m) override {
    std::lock_guard lock(mu);
    messages.push_back(m);
    return fw::Status::success();
  }
};

// The responder is shared, so the test keeps its own pointer and can read the answer after the
// call is gone.
inline fw::Invoke make_call(const std::string& command, fw::InvokeBody body,
                            std::shared_ptr<RecordingResponder> responder,
                            std::shared_ptr<RecordingChannel> channel = nullptr, const std::string& window = "main") {
  fw::Invoke call;
  call.command = command;
  call.window_label = window;
  call.origin = "vyntra://localhost";
  call.body = std::move(body);
  call.responder = std::move(responder);
  // The argument is ignored: each request gets the same channel, or null when the test gave none.
  call.channel_from = [channel](const QJsonValue&) -> std::shared_ptr<fw::Channel> { return channel; };
  return call;
}

}  // namespace fake
