#pragma once
#include <QString>
#include <QThread>
#include <memory>

#include "token_store.h"

namespace fw::plugins {

// The user's secret service through QtKeychain; never falls back to a plain file.
std::unique_ptr<SecretBackend> make_keychain_backend(const QString& service, const QString& key);

// A thread of its own for one read of the secret service, so that its D-Bus round trips do not
// wait for a busy main thread. The read's job and its backend are made, run and deleted on this
// thread; `done` is called there too, with a copy of the result.
class KeyringThread {
 public:
  KeyringThread();
  ~KeyringThread();  // ends the thread; a read still running is abandoned and `done` never called
  void read(const QString& service, const QString& key, SecretBackend::Done done);

 private:
  QThread thread_;
  std::unique_ptr<QObject> context_;  // lives on thread_: what queued work runs against
};

}  // namespace fw::plugins
