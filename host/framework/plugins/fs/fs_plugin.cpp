/*
 * Writes a request's raw body to the file named in its path header, if that file was admitted
 * earlier. write_file() checks header, body and path in turn, each failed check ending in one
 * rejection, then hands the write to app.spawn, whose task answers the call.
 */
#include "fs_plugin.h"

#include <QUrl>
#include <algorithm>
#include <cctype>

#include "../plugins.h"
#include "atomic_write.h"

namespace fw::plugins {
namespace {

// Ignores case but lowers only the header's key, so `name` must be given in lower case; the first
// match wins.
std::optional<std::string> header(const Invoke& call, const std::string& name) {
  for (const auto& [key, value] : call.headers) {
    if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return value;
  }
  return std::nullopt;
}

class FsPlugin : public fw::Plugin {
 public:
  explicit FsPlugin(AdmittedPaths& admitted) : admitted_(admitted) {}
  std::string name() const override { return "fs"; }

  bool handle(App& app, const std::string& command, Invoke& call) override {
    if (command != "write_file") return false;
    write_file(app, call);
    return true;
  }

 private:
  void write_file(App& app, Invoke& call) {
    const auto encoded = header(call, "path");
    if (!encoded || encoded->empty()) {
      call.responder->reject_text("write_file: missing path");
      return;
    }
    // Decoded before the lookup, so "/tmp/a%20b.txt" is looked up as "/tmp/a b.txt".
    const QString path = QUrl::fromPercentEncoding(QByteArray::fromStdString(*encoded));
    const QByteArray* bytes = call.raw();
    if (!bytes) {
      call.responder->reject_text("write_file: expected the file's bytes as the request body");
      return;
    }
    // The write uses the canonical path that find() returns, not the page's spelling, so the path
    // that was checked is the one handed to the writer.
    const auto target = admitted_.find(path);
    if (!target) {
      call.responder->reject_text("path not allowed: " + path.toStdString());
      return;
    }
    // Off the main thread: a large file must not stall the windows.
    app.spawn([target = *target, bytes = *bytes, responder = call.responder] {
      // Works on its own copies, as `call` is only a reference that may be gone by now.
      const fw::Status written = write_file_atomically(target, bytes);
      if (written.ok())
        responder->resolve(QJsonValue::Null);
      else
        responder->reject_text(written.error());
    });
  }

  AdmittedPaths& admitted_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_fs_plugin_with(AdmittedPaths& admitted) {
  return std::make_unique<FsPlugin>(admitted);
}

std::unique_ptr<fw::Plugin> make_fs_plugin(const QJsonObject& /*settings*/) {
  return make_fs_plugin_with(AdmittedPaths::shared());
}

}  // namespace fw::plugins
