/*
 * Writes bytes through QSaveFile and reports a failure as a Status with the path and reason.
 */
#include "atomic_write.h"

#include <QSaveFile>

namespace fw::plugins {

fw::Status write_file_atomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  auto failure = [&](const QString& why) {
    file.cancelWriting();
    return fw::Status::failure(QStringLiteral("failed to write %1: %2").arg(path, why).toStdString());
  };
  if (!file.open(QIODevice::WriteOnly)) return failure(file.errorString());
  // A short write counts as a failure, and failure() cancels it so that nothing replaces the
  // target.
  if (file.write(bytes) != bytes.size()) return failure(file.errorString());
  if (!file.commit())
    return fw::Status::failure(QStringLiteral("failed to write %1: %2").arg(path, file.errorString()).toStdString());
  return fw::Status::success();
}

}  // namespace fw::plugins
