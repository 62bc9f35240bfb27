/*
 * Gives pages text access to the system clipboard, with one command to read and one to write. Both
 * are answered before handle returns. QClipboard belongs to the GUI thread and nothing here
 * switches threads, so handle must be called there.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "../call_args.h"
#include "../plugins.h"

namespace fw::plugins {
namespace {

class ClipboardManagerPlugin : public fw::Plugin {
 public:
  std::string name() const override { return "clipboard-manager"; }

  bool handle(App& /*app*/, const std::string& command, Invoke& call) override {
    if (command == "read_text") {
      read_text(call);
      return true;
    }
    if (command == "write_text") {
      write_text(call);
      return true;
    }
    return false;
  }

 private:
  static void read_text(Invoke& call) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // No clipboard, no contents and contents without text, such as a picture alone, all give the
    // same null answer rather than an error.
    if (!data || !data->hasText()) {
      call.responder->resolve(QJsonValue::Null);
      return;
    }
    call.responder->resolve(data->text());
  }

  static void write_text(Invoke& call) {
    const auto text = string_arg(call_object(call), "text");
    // An empty string passes this test and is written; only a value that is absent, null or not a
    // string is refused.
    if (!text) {
      call.responder->reject_text("write_text: missing text");
      return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
      call.responder->reject_text("clipboard unavailable");
      return;
    }
    clipboard->setText(*text);
    call.responder->resolve(QJsonValue::Null);
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_clipboard_manager_plugin(const QJsonObject& /*settings*/) {
  return std::make_unique<ClipboardManagerPlugin>();
}

}  // namespace fw::plugins
