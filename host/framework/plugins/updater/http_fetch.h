#pragma once
// Blocking HTTP(S) GET for the updater's worker tasks: runs its own event loop
// on the calling thread.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "framework/core/result.h"

namespace fw::plugins::updater {

struct FetchOptions {
  // Whole-request limit (0: none).
  int timeout_ms = 0;
  // Abort when no byte arrives for this long (0: none).
  int inactivity_timeout_ms = 0;
  qint64 max_bytes = 0;
  // PEM file whose certificates are trusted besides the system's; empty for none.
  QString extra_ca_file;
};

struct FetchHooks {
  // Once, when the body starts: its announced length, if any.
  std::function<void(std::optional<qint64>)> started;
  // For every piece of the body, in order.
  std::function<fw::Status(const QByteArray&)> chunk;
};

fw::Status fetch(const QUrl& url, const FetchOptions& options, const FetchHooks& hooks);

// The whole body in memory.
fw::Result<QByteArray> fetch_all(const QUrl& url, const FetchOptions& options);

}  // namespace fw::plugins::updater
