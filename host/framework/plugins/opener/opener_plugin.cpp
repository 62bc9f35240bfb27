#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

#include "../call_args.h"
#include "../dbus_call.h"
#include "../plugins.h"
#include "page_script.h"
#include "url_policy.h"

namespace fw::plugins {
namespace {

void open_folder_of(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

class OpenerPlugin : public fw::Plugin {
 public:
  explicit OpenerPlugin(bool open_links_on_click) : open_links_on_click_(open_links_on_click) {}
  std::string name() const override { return "opener"; }

  bool handle(App& /*app*/, const std::string& command, Invoke& call) override {
    if (command == "open_url") {
      open_url(call);
      return true;
    }
    if (command == "reveal_item_in_dir") {
      reveal(call);
      return true;
    }
    return false;
  }

  std::string page_script() const override { return open_links_on_click_ ? opener_page_script() : std::string(); }

 private:
  bool open_links_on_click_;

  static void open_url(Invoke& call) {
    const auto url = string_arg(call_object(call), "url");
    if (!url) {
      call.responder->reject_text("open_url: missing url");
      return;
    }
    if (!url_allowed(*url, call.scopes)) {
      call.responder->reject_text("url not allowed: " + url->toStdString());
      return;
    }
    if (!QDesktopServices::openUrl(QUrl(*url, QUrl::StrictMode))) {
      call.responder->reject_text("failed to open " + url->toStdString());
      return;
    }
    call.responder->resolve(QJsonValue::Null);
  }

  static void reveal(Invoke& call) {
    const QJsonObject args = call_object(call);
    QStringList paths;
    if (const auto one = string_arg(args, "path")) paths.push_back(*one);
    for (const QJsonValue& v : args.value(QLatin1String("paths")).toArray())
      if (v.isString()) paths.push_back(v.toString());
    if (paths.isEmpty()) {
      call.responder->reject_text("reveal_item_in_dir: missing path");
      return;
    }
    QStringList uris;
    for (const QString& path : paths) {
      const QFileInfo info(path);
      if (!info.isAbsolute() || !info.exists()) {
        call.responder->reject_text("path not found: " + path.toStdString());
        return;
      }
      uris.push_back(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded));
    }
    QDBusMessage show = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    show << uris << QString();
    auto responder = call.responder;
    call_session_bus(show, [responder, paths](const QDBusMessage& answer) {
      if (answer.type() != QDBusMessage::ReplyMessage)
        for (const QString& path : paths) open_folder_of(path);
      responder->resolve(QJsonValue::Null);
    });
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_opener_plugin(const QJsonObject& settings) {
  return std::make_unique<OpenerPlugin>(settings.value(QLatin1String("openLinks")).toBool(true));
}

}  // namespace fw::plugins
