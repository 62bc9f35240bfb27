#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "../call_args.h"
#include "../plugins.h"
#include "config/app_context.h"
#include "keychain_backend.h"
#include "token_store.h"

namespace fw::plugins {
namespace {

const QString kDefaultService = QStringLiteral("ru.tamiska.vyntra");
const QString kKey = QStringLiteral("session-token");

void warn_on_stderr(const QString& text) {
  std::fprintf(stderr, "vyntra: %s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

// The keychain on the keyring thread; answers come back on the main thread.
class KeyringOnItsThread : public SecretBackend {
 public:
  KeyringOnItsThread(App& app, QString service, QString key)
      : app_(app), service_(std::move(service)), key_(std::move(key)) {}

  // The token store and everything it holds live on the main thread; only the keychain work
  // crosses to the keyring thread, and its answers come back.
  void read(Done done) override {
    assert_on_main();
    keyring_.run(service_, key_, [back = on_main(std::move(done))](SecretBackend& b) { b.read(back); });
  }
  void write(const QString& secret, Done done) override {
    assert_on_main();
    keyring_.run(service_, key_,
                 [secret, back = on_main(std::move(done))](SecretBackend& b) { b.write(secret, back); });
  }
  void remove(Done done) override {
    assert_on_main();
    keyring_.run(service_, key_, [back = on_main(std::move(done))](SecretBackend& b) { b.remove(back); });
  }

 private:
  static void assert_on_main() { Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread()); }

  // `done` as called from the keyring thread: it runs on the main thread, unless this is gone by then.
  Done on_main(Done done) {
    return [&app = app_, alive = std::weak_ptr<bool>(alive_), done](const SecretResult& r) {
      app.run_on_main([alive, done, r] {
        assert_on_main();
        if (alive.lock()) done(r);
      });
    };
  }

  App& app_;
  QString service_;
  QString key_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  KeyringThread keyring_;  // ended first, so no answer is posted while the rest goes
};

class CredentialsPlugin : public fw::Plugin {
 public:
  std::string name() const override { return "credentials"; }

  // The page asks for the stored token before its first screen shows: read it now, so that the
  // answer is in memory when the page asks.
  fw::Status setup(App& app) override {
    auto& tokens = store(app);
    tokens.read_ahead([this](SecretBackend::Done done) { backend_->read(std::move(done)); });
    return fw::Status::success();
  }

  bool handle(App& app, const std::string& command, Invoke& call) override {
    auto responder = call.responder;
    if (command == "read") {
      store(app).read([responder](const std::optional<QString>& token) {
        responder->resolve(token ? QJsonValue(*token) : QJsonValue(QJsonValue::Null));
      });
      return true;
    }
    if (command == "write") {
      const auto token = string_arg(call_object(call), "token");
      if (!token) {
        responder->reject_text("write: missing token");
        return true;
      }
      store(app).write(*token, [responder] { responder->resolve(QJsonValue::Null); });
      return true;
    }
    if (command == "remove") {
      store(app).remove([responder] { responder->resolve(QJsonValue::Null); });
      return true;
    }
    return false;
  }

 private:
  static QString service(App& app) {
    const std::string& identifier = app.context().config.identifier;
    return identifier.empty() ? kDefaultService : QString::fromStdString(identifier);
  }

  TokenStore& store(App& app) {
    if (!store_) {
      auto backend = std::make_unique<KeyringOnItsThread>(app, service(app), kKey);
      backend_ = backend.get();
      store_ = std::make_unique<TokenStore>(std::move(backend), warn_on_stderr);
    }
    return *store_;
  }

  KeyringOnItsThread* backend_ = nullptr;  // owned by store_
  std::unique_ptr<TokenStore> store_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_credentials_plugin(const QJsonObject& /*settings*/) {
  return std::make_unique<CredentialsPlugin>();
}

}  // namespace fw::plugins
