/*
 * Remembers which files may be written, comparing them by real path. admit() and find() both pass
 * their input through canonical_target, so different spellings of one file match. mu_ guards the
 * set, while the file-system lookups run outside the lock.
 */
#include "admitted_paths.h"

#include <QDir>
#include <QFileInfo>

namespace fw::plugins {

std::optional<QString> canonical_target(const QString& path) {
  if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) return std::nullopt;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = path.mid(slash + 1);
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return std::nullopt;
  // For "/x.txt" slash is 0 and the folder must be "/", since left(0) would be empty.
  const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
  const QFileInfo folder_info(folder);
  const QString real_folder = folder_info.canonicalFilePath();
  if (real_folder.isEmpty() || !QFileInfo(real_folder).isDir()) return std::nullopt;
  const QString target = real_folder == QLatin1String("/") ? real_folder + name : real_folder + QLatin1Char('/') + name;
  const QString real_target = QFileInfo(target).canonicalFilePath();
  // A file that does not exist yet has no real path, so the folder's real path plus the name is
  // used; the same text comes out once a plain file is created there.
  return real_target.isEmpty() ? target : real_target;
}

AdmittedPaths& AdmittedPaths::shared() {
  static AdmittedPaths paths;
  return paths;
}

bool AdmittedPaths::admit(const QString& path) {
  const auto canonical = canonical_target(path);
  if (!canonical) return false;
  std::lock_guard lock(mu_);
  paths_.insert(*canonical);
  return true;
}

std::optional<QString> AdmittedPaths::find(const QString& path) const {
  const auto canonical = canonical_target(path);
  if (!canonical) return std::nullopt;
  std::lock_guard lock(mu_);
  if (!paths_.count(*canonical)) return std::nullopt;
  return canonical;
}

}  // namespace fw::plugins
