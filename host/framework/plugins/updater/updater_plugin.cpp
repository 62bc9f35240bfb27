/*
 * Answers the page's two updater commands on top of the feed, fetch, signature and archive
 * helpers. A check task reads the configured feeds, and when one offers a newer version it files
 * the package in State under a number, the rid, and gives the page that number. An install call
 * brings the rid back; its task then downloads the package, verifies it and unpacks it over the
 * installation. Both run as spawned tasks that hold State by shared_ptr, with the mutex guarding
 * the pending updates and an atomic flag admitting one install at a time.
 */
#include "updater_plugin.h"

#include <dirent.h>
#include <fcntl.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "build_settings.h"
#include "config/app_context.h"
#include "http_fetch.h"
#include "installer.h"
#include "minisign.h"
#include "update_feed.h"

namespace fw::plugins {
namespace updater {
namespace {

constexpr int kDefaultCheckTimeoutMs = 30'000;

struct PendingUpdate {
  std::string version;
  UpdatePackage package;
};

struct Settings {
  std::vector<QUrl> endpoints;
  std::string pubkey;
};

// Entries of `endpoints` that are not strings are skipped, and missing keys give an empty list or
// an empty key. Nothing is reported here: an empty list surfaces in read_feed, and the key is
// parsed when an install starts.
Settings read_settings(const QJsonObject& object) {
  Settings settings;
  for (const auto& value : object.value("endpoints").toArray()) {
    if (value.isString()) settings.endpoints.emplace_back(value.toString(), QUrl::StrictMode);
  }
  settings.pubkey = object.value("pubkey").toString().toStdString();
  return settings;
}

// Leaving `data` at its Undefined default omits the key altogether, as "Finished" does; passing
// Null would send a "data" key holding null.
QJsonObject event(const char* name, const QJsonValue& data = QJsonValue::Undefined) {
  QJsonObject message{{"event", QLatin1String(name)}};
  if (!data.isUndefined()) message.insert("data", data);
  return message;
}

// State shared between the plugin and its worker tasks, which may outlive a call.
struct State {
  Settings settings;
  UpdaterOptions options;
  std::mutex mu;
  uint64_t next_rid = 1;
  // Offers found by check, by rid. An entry stays until its install succeeds, so a failed install
  // can be retried with the same rid. Access it with `mu` held: checks and installs reach it from
  // different tasks.
  std::map<uint64_t, PendingUpdate> pending;
  std::atomic<bool> installing{false};
  std::once_flag root_once;
  fw::Result<QString> root{fw::Error{"the installation folder is unknown"}};

  // Whatever the first call finds, a folder or an error, is kept for the rest of the run. Without
  // an install_root option the initial error in `root` stands.
  const fw::Result<QString>& install_root() {
    std::call_once(root_once, [&] {
      if (options.install_root) root = options.install_root();
    });
    return root;
  }
};

// Tries the endpoints in their configured order and returns the first feed that parses. A failed
// fetch or an unreadable feed moves on to the next one, and if none works the caller gets the
// error of the last one tried. A feed whose package entry is broken still counts as parsed, so it
// ends the search.
fw::Result<UpdateFeed> read_feed(State& state, int timeout_ms) {
  if (state.settings.endpoints.empty()) return fw::Error{"no update endpoint is configured"};
  std::string last_error;
  for (const QUrl& endpoint : state.settings.endpoints) {
    FetchOptions fetch{timeout_ms, 0, state.options.max_feed_bytes, state.options.extra_ca_file};
    auto body = fetch_all(endpoint, fetch);
    if (!body) {
      last_error = "update check failed: " + body.error();
      continue;
    }
    auto feed = parse_feed(*body);
    if (!feed) {
      last_error = feed.error();
      continue;
    }
    return feed;
  }
  return fw::Error{last_error};
}

void check(const std::shared_ptr<State>& state, const vyntra::SemVer& current, int timeout_ms,
           const std::shared_ptr<fw::Responder>& responder) {
  auto feed = read_feed(*state, timeout_ms);
  if (!feed) return responder->reject_text(feed.error());
  // Null tells the page there is nothing to install, for an equal version as well as an older one.
  // This comes before the package test, so a broken entry is reported for newer versions alone.
  if (feed->version.compare(current) <= 0) return responder->resolve(QJsonValue::Null);
  if (!feed->package) return responder->reject_text(feed->package_error);

  uint64_t rid;
  {
    // The lock covers taking the number and filing the offer, so two checks running at once cannot
    // get the same rid. It is released before the page is answered.
    std::lock_guard lock(state->mu);
    rid = state->next_rid++;
    state->pending[rid] = PendingUpdate{feed->version_text, *feed->package};
  }
  auto optional = [](const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
  };
  responder->resolve(QJsonObject{
      {"version", QString::fromStdString(feed->version_text)},
      {"currentVersion", QString::fromStdString(current.to_string())},
      {"date", optional(feed->pub_date)},
      {"body", optional(feed->notes)},
      {"rid", static_cast<qint64>(rid)},
  });
}

// Runs in the install task and returns the first failure with a prefix that says which stage
// broke. The chunks go to a file in a temporary folder, which is read back whole for the signature
// check and then handed by path to install_archive. Progress goes to the channel if the page gave
// one; the download works the same without it.
fw::Status download_verify_install(State& state, const PendingUpdate& update,
                                   const std::shared_ptr<fw::Channel>& channel) {
  auto send = [&](const QJsonObject& message) {
    if (channel) channel->send(message);
  };
  // Everything that can refuse the update without touching the network comes first.
  auto key = parse_public_key_setting(state.settings.pubkey);
  if (!key) return fw::Status::failure("cannot verify the update: " + key.error());
  auto root = state.install_root();
  if (!root) return fw::Status::failure("cannot install the update: " + root.error());

  // Removes its folder when it goes out of scope, so the early returns below need no cleanup of
  // their own.
  QTemporaryDir work;
  if (!work.isValid()) return fw::Status::failure("cannot store the download: " + work.errorString().toStdString());
  QString package_path = work.filePath("package");
  QFile package(package_path);
  if (!package.open(QIODevice::WriteOnly)) {
    return fw::Status::failure("cannot store the download: " + package.errorString().toStdString());
  }

  FetchOptions fetch_options{0, state.options.download_inactivity_ms, state.options.max_package_bytes,
                             state.options.extra_ca_file};
  FetchHooks hooks;
  hooks.started = [&](std::optional<qint64> length) {
    send(event("Started", QJsonObject{{"contentLength", length ? QJsonValue(*length) : QJsonValue(QJsonValue::Null)}}));
  };
  hooks.chunk = [&](const QByteArray& piece) {
    // A short write, for instance on a full disk, is returned as a failure through the fetch hook,
    // before the page is told of progress for that piece.
    if (package.write(piece) != piece.size()) {
      return fw::Status::failure("cannot store the download: " + package.errorString().toStdString());
    }
    send(event("Progress", QJsonObject{{"chunkLength", piece.size()}}));
    return fw::Status::success();
  };
  if (auto s = fetch(update.package.url, fetch_options, hooks); !s)
    return fw::Status::failure("the download failed: " + s.error());
  // QFile buffers writes, so a storage error may show up only here. It has to be caught before
  // close(), which returns no result.
  if (!package.flush()) return fw::Status::failure("cannot store the download: " + package.errorString().toStdString());
  package.close();
  send(event("Finished"));

  QFile stored(package_path);
  if (!stored.open(QIODevice::ReadOnly)) return fw::Status::failure("cannot read the download back");
  QByteArray data = stored.readAll();
  stored.close();
  // Must stay ahead of install_archive, which replaces files of the installation. The signature
  // comes from the feed, while the key comes from the settings, so a feed cannot bring its own
  // key.
  if (auto s = verify_base64_signature(data, update.package.signature, *key); !s) {
    return fw::Status::failure("the update was refused: " + s.error());
  }
  if (auto s = install_archive(package_path, *root); !s)
    return fw::Status::failure("the update was not installed: " + s.error());
  return fw::Status::success();
}

// The page restarts the program after an install; the new program must not
// inherit this one's open files and sockets (a listening socket it inherits
// would keep its own from binding the same address).
void close_descriptors_on_exec() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, the standard streams 0 to 2, which the new
    // program should keep, and the descriptor this loop itself reads from, which closedir
    // releases.
    if (*end != '\0' || end == entry->d_name || fd <= 2 || fd == own) continue;
    int flags = ::fcntl(int(fd), F_GETFD);
    // Sets a flag instead of closing: this program goes on using its descriptors, and they close
    // when another program is executed in its place.
    if (flags >= 0) ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

class UpdaterPlugin : public fw::Plugin {
 public:
  UpdaterPlugin(const QJsonObject& settings, UpdaterOptions options)
      : given_settings_(settings), state_(std::make_shared<State>()) {
    state_->options = std::move(options);
  }

  std::string name() const override { return "updater"; }

  fw::Status setup(fw::App& app) override {
    settle_settings(app);
    // Settle where the program is installed while that still is where it runs from.
    state_->install_root();
    return fw::Status::success();
  }

  bool handle(fw::App& app, const std::string& command, fw::Invoke& call) override {
    settle_settings(app);
    if (command == "check") {
      start_check(app, call);
      return true;
    }
    if (command == "download_and_install") {
      start_install(app, call);
      return true;
    }
    return false;
  }

 private:
  // The settings given at registration, or else the application's
  // configuration for "updater". Read once, before any task uses them.
  void settle_settings(fw::App& app) {
    // Both setup and handle come through here; call_once makes the later calls free and keeps
    // `settings` unchanged while tasks read it without the lock.
    std::call_once(settings_once_, [&] {
      QJsonObject settings = given_settings_;
      if (settings.isEmpty()) settings = app.context().config.plugins.value("updater").toObject();
      state_->settings = read_settings(settings);
    });
  }

  static QJsonObject args_of(const fw::Invoke& call) { return call.json() ? *call.json() : QJsonObject(); }

  void start_check(fw::App& app, fw::Invoke& call) {
    QJsonValue timeout = args_of(call).value("timeout");
    int timeout_ms = kDefaultCheckTimeoutMs;
    // Timeouts are in milliseconds and capped at one hour: 5000 stays 5000, 7200000 becomes
    // 3600000. A missing, non-numeric, zero or negative value leaves the 30 second default.
    // Capping before the cast keeps the number within an int.
    if (timeout.isDouble() && timeout.toDouble() > 0) timeout_ms = int(std::min(timeout.toDouble(), 3'600'000.0));
    vyntra::SemVer current = app.context().package.version;
    app.spawn([state = state_, current, timeout_ms, responder = call.responder] {
      check(state, current, timeout_ms, responder);
    });
  }

  void start_install(fw::App& app, fw::Invoke& call) {
    QJsonObject args = args_of(call);
    QJsonValue rid_value = args.value("rid");
    // Rids start at 1, so 0 stands for a missing or unusable number and finds nothing in
    // `pending`.
    uint64_t rid = rid_value.isDouble() && rid_value.toDouble() >= 1 ? uint64_t(rid_value.toDouble()) : 0;
    std::optional<PendingUpdate> update;
    {
      std::lock_guard lock(state_->mu);
      if (auto it = state_->pending.find(rid); it != state_->pending.end()) update = it->second;
    }
    if (!update) return call.responder->reject_text("no such update: check for updates first");
    std::shared_ptr<fw::Channel> channel;
    if (call.channel_from && args.contains("onEvent")) channel = call.channel_from(args.value("onEvent"));
    // exchange sets the flag and returns its former value in one step, so of two simultaneous
    // calls one goes on. It comes after the lookup because a rejection there would otherwise
    // return with the flag still set.
    if (state_->installing.exchange(true)) return call.responder->reject_text("an update is already being installed");

    app.spawn([state = state_, rid, update = *update, channel, responder = call.responder] {
      auto status = download_verify_install(*state, update, channel);
      // On success the offer is dropped, so its rid cannot be installed again, and the descriptors
      // are marked before the page hears of it, since the answer may be what makes it restart the
      // program.
      if (status) {
        std::lock_guard lock(state->mu);
        state->pending.erase(rid);
        close_descriptors_on_exec();
      }
      // Cleared on success and failure alike, and ahead of the answer, so a page that retries as
      // soon as it is rejected does not meet its own earlier install.
      state->installing = false;
      if (status) {
        responder->resolve(QJsonValue::Null);
      } else {
        responder->reject_text(status.error());
      }
    });
  }

  QJsonObject given_settings_;
  std::once_flag settings_once_;
  std::shared_ptr<State> state_;
};

}  // namespace

UpdaterOptions default_options() {
  UpdaterOptions options;
  // Stored as a function so that the path is asked for when setup runs, not when the options are
  // built: applicationDirPath needs the QCoreApplication object to exist.
  options.install_root = [] { return install_root_of(QCoreApplication::applicationDirPath()); };
  options.extra_ca_file = QString::fromUtf8(vyntra::build::kExtraCaFile);
  return options;
}

std::unique_ptr<fw::Plugin> make_updater_plugin(const QJsonObject& settings, UpdaterOptions options) {
  return std::make_unique<UpdaterPlugin>(settings, std::move(options));
}

}  // namespace updater

std::unique_ptr<fw::Plugin> make_updater_plugin(const QJsonObject& settings) {
  return updater::make_updater_plugin(settings, updater::default_options());
}

}  // namespace fw::plugins
