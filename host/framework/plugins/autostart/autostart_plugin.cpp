/*
 * Lets a page query, create and delete the desktop entry that starts the program at login. The
 * three commands share one path built from the configured identifier, and the file's presence is
 * the only state they consult. Enabling builds the entry from the product name, the running
 * executable and the arguments fixed when the plugin was made; each word is quoted first, and the
 * joined command is escaped afterwards.
 */
#include "autostart_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <QStandardPaths>

#include "config/app_context.h"

namespace fw::plugins {
namespace {

class AutostartPlugin : public fw::Plugin {
 public:
  explicit AutostartPlugin(QStringList args) : args_(std::move(args)) {}
  std::string name() const override { return "autostart"; }

  bool handle(fw::App& app, const std::string& command, fw::Invoke& call) override {
    const QString identifier = QString::fromStdString(app.context().config.identifier);
    const QString path = autostart_entry_path(identifier);
    if (command == "is_enabled") {
      call.responder->resolve(QFileInfo::exists(path));
    } else if (command == "enable") {
      QDir().mkpath(QFileInfo(path).absolutePath());
      QSaveFile file(path);
      const QString text = autostart_entry(QString::fromStdString(app.context().config.product_name),
                                           QCoreApplication::applicationFilePath(), args_);
      // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
      // open or write leaves an earlier entry as it was. Each step runs only when the one before
      // it succeeded.
      if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        call.responder->reject_text("could not write the autostart entry: " + file.errorString().toStdString());
      else
        call.responder->resolve(QJsonValue::Null);
    } else if (command == "disable") {
      // An entry that is already gone counts as success, so disabling twice resolves both times.
      if (QFileInfo::exists(path) && !QFile::remove(path))
        call.responder->reject_text("could not remove the autostart entry");
      else
        call.responder->resolve(QJsonValue::Null);
    } else {
      return false;
    }
    return true;
  }

 private:
  QStringList args_;
};

}  // namespace

QString autostart_entry_path(const QString& identifier) {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + "/.config";
  return config + "/autostart/" + identifier + ".desktop";
}

QString exec_quote(const QString& word) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
  // An empty word needs quotes too, or it would vanish between the spaces when the words are
  // joined.
  bool needs = word.isEmpty();
  for (QChar c : word) needs = needs || reserved.contains(c);
  if (!needs) return word;
  QString out = "\"";
  for (QChar c : word) {
    // The word a$b becomes "a\$b" here, and autostart_entry later doubles the backslash to give
    // "a\\$b" in the file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // A literal percent sign is doubled in an Exec key.
  return out.replace("%", "%%");
}

QString autostart_entry(const QString& name, const QString& program, const QStringList& args) {
  QStringList words{exec_quote(program)};
  for (const QString& arg : args) words << exec_quote(arg);
  // A string value escapes backslashes once more, and writes tabs and line breaks as escapes,
  // so that the whole command stays on its one line.
  QString exec = words.join(' ').replace("\\", "\\\\");
  // Must run after the backslashes are doubled; the other way round, the backslash of each new
  // escape would be doubled as well.
  exec.replace('\t', "\\t").replace('\n', "\\n").replace('\r', "\\r");
  return QStringLiteral(
             "[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(name, exec);
}

std::unique_ptr<fw::Plugin> make_autostart_plugin(const QJsonObject& settings) {
  QStringList args;
  for (const auto& value : settings.value("args").toArray()) args << value.toString();
  return std::make_unique<AutostartPlugin>(args);
}

}  // namespace fw::plugins
