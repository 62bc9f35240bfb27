/*
 * Turns each read, write or remove into one QtKeychain job, which answers later through its
 * finished signal. The backend hands its names to the job, and result_of maps the job's error to a
 * SecretResult. KeyringThread::run queues an operation to its own thread and makes a fresh backend
 * for it there, so the jobs it starts live there too.
 */
#include "keychain_backend.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>

namespace fw::plugins {
namespace {

// A missing entry is kept apart from a failure because TokenStore answers it with no token,
// whereas Failed makes it fall back to memory. The value stays empty here; read() fills it in.
SecretResult result_of(const QKeychain::Job& job) {
  switch (job.error()) {
    case QKeychain::NoError:
      return {SecretResult::Kind::Ok, {}, {}};
    case QKeychain::EntryNotFound:
      return {SecretResult::Kind::NotFound, {}, {}};
    default:
      return {SecretResult::Kind::Failed, {}, job.errorString()};
  }
}

class KeychainBackend : public SecretBackend {
 public:
  KeychainBackend(QString service, QString key)
      : service_(std::move(service)), key_(std::move(key)), home_(QThread::currentThread()) {}

  void read(Done done) override {
    auto* job = prepare(new QKeychain::ReadPasswordJob(service_));
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* j) {
      SecretResult r = result_of(*j);
      // The cast holds because this lambda is connected only to the ReadPasswordJob made above.
      if (r.kind == SecretResult::Kind::Ok) r.value = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
      done(r);
    });
    job->start();
  }

  void write(const QString& secret, Done done) override {
    auto* job = prepare(new QKeychain::WritePasswordJob(service_));
    job->setTextData(secret);
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* j) { done(result_of(*j)); });
    job->start();
  }

  void remove(Done done) override {
    auto* job = prepare(new QKeychain::DeletePasswordJob(service_));
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* j) { done(result_of(*j)); });
    job->start();
  }

 private:
  template <class J>
  J* prepare(J* job) {
    // A job belongs to the thread that made it, and its answer comes through that thread's event loop.
    Q_ASSERT(QThread::currentThread() == home_);
    // The job deletes itself after it has finished, so callers of prepare() must not delete it.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key_);
    return job;
  }

  QString service_;
  QString key_;
  QThread* home_;
};

}  // namespace

std::unique_ptr<SecretBackend> make_keychain_backend(const QString& service, const QString& key) {
  return std::make_unique<KeychainBackend>(service, key);
}

KeyringThread::KeyringThread() : context_(std::make_unique<QObject>()) {
  thread_.setObjectName(QStringLiteral("keyring"));
  context_->moveToThread(&thread_);
  thread_.start();
}

KeyringThread::~KeyringThread() {
  // The loop must have ended before the members go: context_ is destroyed next, from the calling
  // thread, and a running QThread may not be destroyed.
  thread_.quit();
  thread_.wait();
}

void KeyringThread::run(const QString& service, const QString& key, std::function<void(SecretBackend&)> op) {
  QMetaObject::invokeMethod(
      context_.get(),
      [this, service, key, op] {
        Q_ASSERT(QThread::currentThread() == &thread_);
        // The job outlives the backend that starts it: it keeps its own copy of the names.
        op(*make_keychain_backend(service, key));
      },
      Qt::QueuedConnection);
}

}  // namespace fw::plugins
