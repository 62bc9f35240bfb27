#pragma once
#include <QByteArray>
#include <QString>

#include "../../core/result.h"

namespace fw::plugins {

// Writes the whole file through a temporary file in the same folder and a
// rename, so a failed write leaves an existing file as it was.
fw::Status write_file_atomically(const QString& path, const QByteArray& bytes);

}  // namespace fw::plugins
