#include "installer.h"

#include <fcntl.h>
#include <stdio.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>

#include "framework/core/error_text.h"

namespace fw::plugins::updater {
namespace {

constexpr int kUnpackTimeoutMs = 10 * 60 * 1000;

std::string errno_text() { return fw::error_text(errno); }

// Atomic exchange of two paths where the file system allows it.
bool exchange(const QString& a, const QString& b) {
  QByteArray from = QFile::encodeName(a), to = QFile::encodeName(b);
  return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0;
}

bool rename_path(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

fw::Status unpack(const QString& archive, const QString& into) {
  QString tar = QStandardPaths::findExecutable("tar");
  if (tar.isEmpty()) return fw::Status::failure("cannot unpack the update: tar is not installed");
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  // GNU tar recognises gzip by itself when reading from a file.
  process.start(tar, {"-x", "--no-same-owner", "-f", archive, "-C", into});
  if (!process.waitForStarted()) return fw::Status::failure("cannot start tar: " + process.errorString().toStdString());
  if (!process.waitForFinished(kUnpackTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return fw::Status::failure("unpacking the update took too long");
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return fw::Status::failure("the update package could not be unpacked: " + output.left(500).toStdString());
  }
  return fw::Status::success();
}

QStringList names_in(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool has_program(const QString& root) {
  QFileInfo program(root + "/bin/vyntra");
  return program.isFile() && !program.isSymLink() && program.isExecutable();
}

// The unpacked tree: the folder itself, or its one sub-folder when the
// archive wraps everything in a single top folder.
fw::Result<QString> unpacked_root(const QString& dir) {
  if (has_program(dir)) return dir;
  QStringList entries = names_in(dir);
  if (entries.size() == 1) {
    QString inner = dir + "/" + entries.first();
    QFileInfo info(inner);
    if (info.isDir() && !info.isSymLink() && has_program(inner)) return inner;
  }
  return fw::Error{"the update package does not contain bin/vyntra"};
}

// The swap removes the whole old tree, so it must hold nothing but this
// program: every top-level entry and every program in bin/ must come back
// with the new version. This keeps a shared prefix such as ~/.local intact.
fw::Status check_dedicated(const QString& root, const QString& fresh) {
  QStringList foreign;
  for (const QString& name : names_in(root)) {
    if (!QFileInfo::exists(fresh + "/" + name)) foreign << name;
  }
  if (QFileInfo(root + "/bin").isDir()) {
    for (const QString& name : names_in(root + "/bin")) {
      if (!QFileInfo::exists(fresh + "/bin/" + name)) foreign << "bin/" + name;
    }
  }
  if (foreign.isEmpty()) return fw::Status::success();
  return fw::Status::failure("the installation folder " + root.toStdString() +
                             " holds files that are not part of this program (" +
                             foreign.mid(0, 5).join(", ").toStdString() + "); it is not replaced");
}

QString unused_sibling(const QString& parent, const QString& base) {
  for (int i = 0;; ++i) {
    QString candidate = parent + "/" + base + (i ? "-" + QString::number(i) : QString());
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return candidate;
  }
}

}  // namespace

fw::Result<QString> install_root_of(const QString& executable_dir) {
  QDir bin(executable_dir);
  if (bin.dirName() != "bin") {
    return fw::Error{"this copy of the program is not an installed one (it does not run from a bin folder)"};
  }
  QString root = QDir::cleanPath(bin.absoluteFilePath(".."));
  // Never swap out a shared system prefix.
  for (const char* shared : {"/", "/usr", "/usr/local"}) {
    if (root == QLatin1String(shared)) {
      return fw::Error{"the program is installed in " + root.toStdString() + ", which it cannot replace by itself"};
    }
  }
  return root;
}

fw::Status install_archive(const QString& archive, const QString& install_root, bool atomic_exchange) {
  QFileInfo root_info(install_root);
  if (!root_info.isDir() || root_info.isSymLink()) {
    return fw::Status::failure("the installation folder " + install_root.toStdString() + " is missing");
  }
  QString root = root_info.absoluteFilePath();
  QString parent = root_info.absolutePath();
  QString name = root_info.fileName();

  QTemporaryDir staging(parent + "/." + name + ".update-XXXXXX");
  if (!staging.isValid()) {
    return fw::Status::failure("cannot write beside the installation in " + parent.toStdString() + ": " +
                               staging.errorString().toStdString());
  }
  if (auto s = unpack(archive, staging.path()); !s) return s;
  auto fresh = unpacked_root(staging.path());
  if (!fresh) return fw::Status::failure(fresh.error());
  if (auto s = check_dedicated(root, *fresh); !s) return s;
  // The staging folder is private; the installation keeps its own access rights.
  QFile::setPermissions(*fresh, QFile::permissions(root));

  if (atomic_exchange && exchange(*fresh, root)) {
    // *fresh now holds the previous installation; the staging folder goes with it.
    return fw::Status::success();
  }

  // No atomic exchange here: move the old tree aside, move the new one in,
  // and put the old one back if that fails.
  QString backup = unused_sibling(parent, "." + name + ".previous");
  if (!rename_path(root, backup)) {
    return fw::Status::failure("cannot move the installation aside: " + errno_text());
  }
  if (!rename_path(*fresh, root)) {
    std::string why = errno_text();
    if (!rename_path(backup, root)) {
      return fw::Status::failure("cannot move the new version in (" + why + ") nor restore the previous one (" +
                                 errno_text() + "); it is kept in " + backup.toStdString());
    }
    return fw::Status::failure("cannot move the new version in: " + why);
  }
  QDir(backup).removeRecursively();
  return fw::Status::success();
}

}  // namespace fw::plugins::updater
