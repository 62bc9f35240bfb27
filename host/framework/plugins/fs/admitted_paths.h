#pragma once
// Files the user picked in the save dialog during this run: the only places
// the file-system plugin writes to.
#include <QString>
#include <mutex>
#include <optional>
#include <set>

namespace fw::plugins {

// The form in which write targets are compared: the real path of the folder
// (symbolic links and ".." resolved by the file system, not by text) plus the
// file name, or the file's real path when it exists. std::nullopt for a path
// that is not absolute, names no file, or whose folder does not exist.
std::optional<QString> canonical_target(const QString& path);

class AdmittedPaths {
 public:
  // The set shared by the dialog and file-system plugins for this run.
  static AdmittedPaths& shared();

  // False when the path has no canonical form.
  bool admit(const QString& path);
  // The canonical form of the path when it was admitted; std::nullopt otherwise.
  std::optional<QString> find(const QString& path) const;

 private:
  mutable std::mutex mu_;
  std::set<QString> paths_;
};

}  // namespace fw::plugins
