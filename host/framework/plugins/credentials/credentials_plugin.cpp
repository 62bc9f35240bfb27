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

class CredentialsPlugin : public fw::Plugin {
 public:
  std::string name() const override { return "credentials"; }

  // The page asks for the stored token before its first screen shows: read it now, on a thread
  // of its own, so that the answer is in memory when the page asks.
  fw::Status setup(App& app) override {
    auto& tokens = store(app);
    keyring_ = std::make_unique<KeyringThread>();
    tokens.read_ahead([this, &app](SecretBackend::Done done) {
      std::weak_ptr<bool> alive = alive_;
      keyring_->read(service(app), kKey, [&app, alive, done](const SecretResult& r) {
        app.run_on_main([alive, done, r] {
          Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
          if (alive.lock()) done(r);
        });
      });
    });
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
    if (!store_) store_ = std::make_unique<TokenStore>(make_keychain_backend(service(app), kKey), warn_on_stderr);
    return *store_;
  }

  // Answers that reach the main thread after the plugin is gone find this expired.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<KeyringThread> keyring_;
  std::unique_ptr<TokenStore> store_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_credentials_plugin(const QJsonObject& /*settings*/) {
  return std::make_unique<CredentialsPlugin>();
}

}  // namespace fw::plugins
