/*
 * Turns a JSON object into a window settings record. The record starts with its defaults, and a
 * small reader overwrites a field only when its key holds a value of the right JSON type. A type
 * error does not stop the reads; it is kept in the reader and checked once after the last key,
 * before the size check.
 */
#include "window_spec.h"

#include <QJsonValue>

namespace vyntra {
namespace {

struct Reader {
  const QJsonObject& json;
  std::string error;

  void text(const char* key, std::string& out) {
    auto v = json.value(key);
    if (v.isUndefined() || v.isNull()) return;
    if (!v.isString()) return fail(key, "a string");
    out = v.toString().toStdString();
  }
  void number(const char* key, double& out) {
    auto v = json.value(key);
    if (v.isUndefined() || v.isNull()) return;
    if (!v.isDouble()) return fail(key, "a number");
    out = v.toDouble();
  }
  // Without a value the optional stays empty, which keeps an `x` that was left out distinct from
  // an `x` of 0.
  void number(const char* key, std::optional<double>& out) {
    auto v = json.value(key);
    if (v.isUndefined() || v.isNull()) return;
    if (!v.isDouble()) return fail(key, "a number");
    out = v.toDouble();
  }
  void flag(const char* key, bool& out) {
    auto v = json.value(key);
    if (v.isUndefined() || v.isNull()) return;
    if (!v.isBool()) return fail(key, "a boolean");
    out = v.toBool();
  }
  void fail(const char* key, const char* expected) {
    // Only the first failure is kept: when both width and url have the wrong type, the text names
    // url, which is read first.
    if (error.empty()) error = std::string("invalid window option `") + key + "`: expected " + expected;
  }
};

}  // namespace

fw::Result<WindowSpec> WindowSpec::from_json(const QJsonObject& json) {
  WindowSpec spec;
  Reader r{json, {}};
  r.text("label", spec.label);
  r.text("url", spec.url);
  r.text("title", spec.title);
  r.number("width", spec.width);
  r.number("height", spec.height);
  r.number("minWidth", spec.min_width);
  r.number("minHeight", spec.min_height);
  r.number("maxWidth", spec.max_width);
  r.number("maxHeight", spec.max_height);
  r.number("x", spec.x);
  r.number("y", spec.y);
  r.flag("center", spec.center);
  r.flag("visible", spec.visible);
  r.flag("create", spec.create);
  r.flag("dragDropEnabled", spec.drag_drop_enabled);
  r.flag("resizable", spec.resizable);
  r.flag("maximizable", spec.maximizable);
  r.flag("minimizable", spec.minimizable);
  r.flag("closable", spec.closable);
  r.flag("decorations", spec.decorations);
  r.flag("focus", spec.focus);
  r.flag("fullscreen", spec.fullscreen);
  r.flag("maximized", spec.maximized);
  r.flag("alwaysOnTop", spec.always_on_top);
  r.flag("skipTaskbar", spec.skip_taskbar);
  r.flag("transparent", spec.transparent);
  // Must come before the size check: a width given as the string "900" leaves the default 800 in
  // place, which would pass there as valid.
  if (!r.error.empty()) return fw::Error{r.error};
  if (spec.width <= 0 || spec.height <= 0) return fw::Error{"invalid window size"};
  return spec;
}

}  // namespace vyntra
