/*
 * Serves the page's calls for windows, webviews and application facts by mapping command names
 * onto QtApp and QtWindow. make_core_plugins builds the set; each plugin's handle either answers
 * through the call's responder and returns true, or returns false for a command it does not know.
 * The three working plugins keep a reference to the QtApp and hold no other state, so the app must
 * outlive them.
 */
#include "core_plugins.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "qt_app.h"
#include "qt_window.h"

namespace fw::qt {
namespace {

// A call may carry raw bytes instead of JSON; it then reads as an empty object, so argument checks
// fail in the ordinary way instead of meeting a null pointer.
QJsonObject body_of(const Invoke& call) {
  const QJsonObject* json = call.json();
  return json ? *json : QJsonObject();
}

class WindowPlugin : public Plugin {
 public:
  explicit WindowPlugin(QtApp& app) : app_(app) {}
  std::string name() const override { return "window"; }

  bool handle(App&, const std::string& command, Invoke& call) override {
    // The target is the window the call came from, named by the label in the call, not by an
    // argument. The cast also gives null when the label finds a window that is not a QtWindow.
    // That case is answered before the command is looked at, so even an unknown command gets
    // "window not found" here.
    auto* window = dynamic_cast<QtWindow*>(app_.get_webview_window(call.window_label));
    auto& responder = *call.responder;
    if (!window) {
      responder.reject_text("window not found");
      return true;
    }
    QJsonObject args = body_of(call);
    // Maps a Status onto the page's promise: success resolves with null, failure rejects with its
    // text. The captured references are good for this call only, so do not keep the lambda for
    // later.
    auto answer = [&](Status status) {
      if (status)
        responder.resolve(QJsonValue::Null);
      else
        responder.reject_text(status.error());
    };
    if (command == "set_title") {
      QJsonValue value = args.value("value");
      if (!value.isString()) {
        responder.reject_text("invalid args `value` for command `set_title`: expected a string");
        return true;
      }
      answer(window->set_title(value.toString().toStdString()));
    } else if (command == "request_user_attention") {
      // A duration of 0 keeps the alert going until the window becomes active.
      QApplication::alert(window, 0);
      responder.resolve(QJsonValue::Null);
    } else if (command == "show") {
      answer(window->show());
    } else if (command == "unminimize") {
      answer(window->unminimize());
    } else if (command == "set_focus") {
      answer(window->set_focus());
    } else if (command == "set_theme") {
      // The page draws its own theme; the window frame follows the desktop.
      responder.resolve(QJsonValue::Null);
    } else if (command == "close") {
      answer(window->close());
    } else if (command == "current_monitor") {
      responder.resolve(monitor(window));
    } else if (command == "title") {
      responder.resolve(window->windowTitle());
    } else if (command == "is_visible") {
      responder.resolve(window->isVisible());
    } else if (command == "is_minimized") {
      responder.resolve(bool(window->windowState() & Qt::WindowMinimized));
    } else if (command == "is_focused") {
      responder.resolve(window->isActiveWindow());
    } else if (command == "scale_factor") {
      responder.resolve(window->devicePixelRatioF());
    } else {
      // Reached without touching the responder, which leaves the answer to the caller. Returning
      // false after answering would break that split.
      return false;
    }
    return true;
  }

 private:
  // Describes the screen the window is on, or gives null when it has none. Position and size are
  // multiplied by the scale and rounded to whole pixels: at scale 1.25 a logical 1536 by 864
  // screen is reported as 1920 by 1080.
  static QJsonValue monitor(QtWindow* window) {
    QScreen* screen = window->screen();
    if (!screen) return QJsonValue::Null;
    const double scale = screen->devicePixelRatio();
    const QRect g = screen->geometry();  // logical; the page expects physical pixels
    return QJsonObject{
        {"name", screen->name()},
        {"position", QJsonObject{{"x", std::round(g.x() * scale)}, {"y", std::round(g.y() * scale)}}},
        {"size", QJsonObject{{"width", std::round(g.width() * scale)}, {"height", std::round(g.height() * scale)}}},
        {"scaleFactor", scale},
    };
  }
  QtApp& app_;
};

class WebviewPlugin : public Plugin {
 public:
  explicit WebviewPlugin(QtApp& app) : app_(app) {}
  std::string name() const override { return "webview"; }

  bool handle(App&, const std::string& command, Invoke& call) override {
    if (command != "create_webview_window") return false;
    // Missing or mistyped options become an empty object, and WindowSpec::from_json decides
    // whether that is acceptable.
    QJsonObject options = body_of(call).value("options").toObject();
    auto spec = vyntra::WindowSpec::from_json(options);
    if (!spec) {
      call.responder->reject_text(spec.error());
      return true;
    }
    // Has to come before create_window: the label picks the new window's permissions, and the page
    // chose it.
    if (!is_window_label(spec->label)) {
      call.responder->reject_text("invalid window label `" + spec->label + "`");
      return true;
    }
    auto window = app_.create_window(*spec);
    if (!window)
      call.responder->reject_text(window.error());
    else
      call.responder->resolve(QJsonValue::Null);
    return true;
  }

 private:
  QtApp& app_;
};

class AppInfoPlugin : public Plugin {
 public:
  explicit AppInfoPlugin(QtApp& app) : app_(app) {}
  std::string name() const override { return "app"; }

  // These facts do not depend on the calling window, so its label is not looked up.
  // "framework_version" answers with the version of the Qt library loaded at run time.
  bool handle(App&, const std::string& command, Invoke& call) override {
    const auto& ctx = app_.context();
    if (command == "version")
      call.responder->resolve(QString::fromStdString(ctx.package.version.to_string()));
    else if (command == "name")
      call.responder->resolve(QString::fromStdString(ctx.config.product_name));
    else if (command == "identifier")
      call.responder->resolve(QString::fromStdString(ctx.config.identifier));
    else if (command == "framework_version")
      call.responder->resolve(QString::fromLatin1(qVersion()));
    else if (command == "supports_multiple_windows")
      call.responder->resolve(true);
    else
      return false;
    return true;
  }

 private:
  QtApp& app_;
};

// Granted core plugins that this framework leaves out: every command of
// theirs answers "not found".
class EmptyPlugin : public Plugin {
 public:
  explicit EmptyPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  bool handle(App&, const std::string&, Invoke&) override { return false; }

 private:
  std::string name_;
};

}  // namespace

// Accepts 1 to 64 characters; 65 is too long. The ranges are spelled out so that the locale has no
// say, and a space, a dot, a slash or a byte of a non-ASCII letter fails the whole label.
bool is_window_label(const std::string& label) {
  if (label.empty() || label.size() > 64) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The names in the loop get an EmptyPlugin, so they exist as plugins but handle nothing. To
// implement one, take its name out of the loop, or two plugins will share it.
std::vector<std::unique_ptr<Plugin>> make_core_plugins(QtApp& app) {
  std::vector<std::unique_ptr<Plugin>> list;
  list.push_back(std::make_unique<WindowPlugin>(app));
  list.push_back(std::make_unique<WebviewPlugin>(app));
  list.push_back(std::make_unique<AppInfoPlugin>(app));
  for (const char* name : {"event", "image", "menu", "path", "resources", "tray"})
    list.push_back(std::make_unique<EmptyPlugin>(name));
  return list;
}

}  // namespace fw::qt
