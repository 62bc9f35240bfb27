#pragma once
#include <QString>
#include <QThread>
#include <memory>

#include "token_store.h"

namespace fw::plugins {

// The user's secret service through QtKeychain; never falls back to a plain file.
std::unique_ptr<SecretBackend> make_keychain_backend(const QString& service, const QString& key);

// A thread of its own for the secret service, so that its D-Bus round trips never wait for a busy
// main thread. Every job and backend is made, run and deleted on this thread, and `op`'s callbacks
// are called there; the secret service's client state thus lives on one thread only.
class KeyringThread {
 public:
  KeyringThread();
  ~KeyringThread();  // ends the thread; an operation still running is abandoned, its callback never called
  // Runs `op` on the thread against a backend for `service` and `key`.
  void run(const QString& service, const QString& key, std::function<void(SecretBackend&)> op);

 private:
  QThread thread_;
  std::unique_ptr<QObject> context_;  // lives on thread_: what queued work runs against
};

}  // namespace fw::plugins
