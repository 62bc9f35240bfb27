/*
 * Gives the page two commands: one hands a link to the desktop, the other shows files in the file
 * manager. handle() picks the command by name, and each path through a handled command ends in one
 * answer on the call's responder. A link must pass url_allowed() before anything is opened.
 * Revealing asks the file manager over the session bus first and, without a proper reply, falls
 * back to open_folders_of(), which runs xdg-open once per folder and gathers the outcomes into a
 * single answer.
 */
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "../call_args.h"
#include "../dbus_call.h"
#include "../plugins.h"
#include "page_script.h"
#include "url_policy.h"

namespace fw::plugins {
namespace {

// An opener that is still running after this long has handed the folder to a file manager (some
// openers become the file manager itself and stay for as long as its window does).
constexpr int kOpenerSettleMs = 3000;
// Only the tail of the error output is kept, because the message is taken from its last line.
constexpr qsizetype kOpenerErrorBytes = 4096;

// Opens each path's folder with the desktop's opener and answers once every opener has ended or settled:
// a failure with the first opener's own last line of errors, or null.
void open_folders_of(const QStringList& paths, const std::shared_ptr<fw::Responder>& responder) {
  // Shared by the callbacks of all openers. `left` counts the folders still without an outcome,
  // and the first failure is the one reported. With three folders of which the second fails,
  // `left` goes 3, 2, 1, 0 and the call is then rejected with that one text.
  struct Pending {
    std::shared_ptr<fw::Responder> responder;
    int left = 0;
    std::string error;
    void done(const std::string& failure) {
      if (error.empty()) error = failure;
      if (--left > 0) return;
      if (error.empty()) {
        responder->resolve(QJsonValue::Null);
      } else {
        responder->reject_text(error);
      }
    }
  };
  // absolutePath() is the folder that holds the item, so two files in /a/b lead to one opener for
  // /a/b, while the folder /a/b itself leads to /a.
  QStringList folders;
  for (const QString& path : paths) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!folders.contains(folder)) folders.push_back(folder);
  }
  auto pending = std::make_shared<Pending>();
  pending->responder = responder;
  // Set to the full count before any process starts: an opener that fails at once must not bring
  // the count to zero while others are still to come. The list must not be empty, since only an
  // opener's outcome triggers the answer; reveal() ensures that.
  pending->left = static_cast<int>(folders.size());

  for (const QString& folder : folders) {
    // Owned by itself: it lives until the opener ends, also after the answer has gone.
    auto* process = new QProcess();
    // An opener can report twice, by the timer and by its end. If it runs for five seconds, the
    // timer counts it as a success after three, and its later end only frees the process. Without
    // this flag `left` would drop twice for one folder.
    auto answered = std::make_shared<bool>(false);
    auto errors = std::make_shared<QByteArray>();
    auto answer = [pending, answered, folder](const std::string& failure) {
      if (*answered) return;
      *answered = true;
      pending->done(failure.empty() ? failure : "failed to open " + folder.toStdString() + ": " + failure);
    };
    // Nothing reads the standard output, so it is discarded instead of piling up in the QProcess
    // buffer.
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
      errors->append(process->readAllStandardError());
      // With 5000 bytes collected, the first 904 go and the last 4096 stay.
      if (errors->size() > kOpenerErrorBytes) errors->remove(0, errors->size() - kOpenerErrorBytes);
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, errors, answer](int code, QProcess::ExitStatus status) {
                       // Picks up what arrived after the last readyRead signal, before the last
                       // line is looked for.
                       errors->append(process->readAllStandardError());
                       const QList<QByteArray> lines = errors->trimmed().split('\n');
                       const std::string said = lines.isEmpty() ? std::string() : lines.back().trimmed().toStdString();
                       if (status != QProcess::NormalExit) {
                         answer("the opener crashed");
                       } else if (code != 0) {
                         answer(said.empty() ? "the opener ended with status " + std::to_string(code) : said);
                       } else {
                         answer({});
                       }
                       process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
      // A crash also emits finished, which answers and frees the process there. Only a failed
      // start has no finished signal, so it has to do both here.
      if (error != QProcess::FailedToStart) return;
      answer("cannot start xdg-open: " + process->errorString().toStdString());
      process->deleteLater();
    });
    // The process is the timer's context object, so the timer does nothing once the process has
    // been deleted.
    QTimer::singleShot(kOpenerSettleMs, process, [answer] { answer({}); });
    // Started after all connections are made, so that an early failure signal is not missed.
    process->start(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
  }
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

  // An empty script leaves link clicks to the page; the commands work either way.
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
    // Parsed in the same strict mode as in url_allowed(), so the address opened is read the same
    // way as the one checked.
    if (!QDesktopServices::openUrl(QUrl(*url, QUrl::StrictMode))) {
      call.responder->reject_text("failed to open " + url->toStdString());
      return;
    }
    call.responder->resolve(QJsonValue::Null);
  }

  static void reveal(Invoke& call) {
    const QJsonObject args = call_object(call);
    QStringList paths;
    // Both forms may be given together, and entries that are not strings are skipped: a path "/a"
    // with paths ["/b", 3] yields "/a" and "/b".
    if (const auto one = string_arg(args, "path")) paths.push_back(*one);
    for (const QJsonValue& v : args.value(QLatin1String("paths")).toArray())
      if (v.isString()) paths.push_back(v.toString());
    if (paths.isEmpty()) {
      call.responder->reject_text("reveal_item_in_dir: missing path");
      return;
    }
    QStringList uris;
    // Every path is checked before anything is shown, so one relative or missing path refuses the
    // whole call.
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
    // The callback holds its own copies of the responder and the paths, so it does not rely on the
    // `call` reference.
    call_session_bus(show, [responder, paths](const QDBusMessage& answer) {
      if (answer.type() == QDBusMessage::ReplyMessage) {
        responder->resolve(QJsonValue::Null);
      } else {
        open_folders_of(paths, responder);
      }
    });
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_opener_plugin(const QJsonObject& settings) {
  // A missing or non-boolean openLinks counts as true; only a JSON false turns the click script
  // off.
  return std::make_unique<OpenerPlugin>(settings.value(QLatin1String("openLinks")).toBool(true));
}

}  // namespace fw::plugins
