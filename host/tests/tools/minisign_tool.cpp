// Test tooling: makes minisign key pairs and signs files with them.
//   minisign_tool keygen <public-key-file> <secret-key-file>
//       writes both files and prints the Base64 of the public-key file (the
//       form the updater's `pubkey` setting takes)
//   minisign_tool sign [--legacy] [-t <trusted comment>] <secret-key-file> <file> [<signature-file>]
//       writes <file>.minisig (or <signature-file>); "ED" (prehashed) unless --legacy
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <ctime>

#include "minisign_signer.h"

namespace {

// Replaces an existing file. A write of fewer bytes than given counts as a failure, and the
// message goes to stderr so that stdout keeps just the key text.
bool write_file(const QString& path, const QByteArray& data) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

bool read_file(const QString& path, QByteArray& out) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    return false;
  }
  out = file.readAll();
  return true;
}

// Returns 2 for a wrong command line, which callers can tell from the 1 used for failed file or
// key handling.
int usage() {
  std::fprintf(stderr,
               "usage: minisign_tool keygen <public-key-file> <secret-key-file>\n"
               "       minisign_tool sign [--legacy] [-t <trusted comment>] <secret-key-file> <file> "
               "[<signature-file>]\n");
  return 2;
}

int keygen(const QStringList& args) {
  if (args.size() != 2) return usage();
  auto pair = minisign_test::generate_keypair();
  // The public key is written first; if that fails, no secret key file is created.
  if (!write_file(args[0], pair.public_key_file) || !write_file(args[1], pair.secret_key_file)) return 1;
  QFile::setPermissions(args[1], QFile::ReadOwner | QFile::WriteOwner);
  // Encodes the whole two-line file, comment included, so the key inside it is Base64 within
  // Base64.
  std::printf("%s\n", pair.public_key_file.toBase64().constData());
  return 0;
}

// Takes the list by value because the flags are removed from its front, leaving the positional
// arguments at fixed indexes.
int sign(QStringList args) {
  bool legacy = false;
  QByteArray comment;
  // Flags count only before the first argument that does not start with '-'. A "-t" with nothing
  // after it falls through to the usage text.
  while (!args.isEmpty() && args.first().startsWith('-')) {
    QString flag = args.takeFirst();
    if (flag == "--legacy") {
      legacy = true;
    } else if (flag == "-t" && !args.isEmpty()) {
      comment = args.takeFirst().toUtf8();
    } else {
      return usage();
    }
  }
  if (args.size() != 2 && args.size() != 3) return usage();
  QByteArray secret_text, data;
  if (!read_file(args[0], secret_text) || !read_file(args[1], data)) return 1;
  auto key = minisign_test::parse_secret_key_file(secret_text);
  if (!key) {
    std::fprintf(stderr, "%s is not an unencrypted minisign secret key\n", qPrintable(args[0]));
    return 1;
  }
  // An empty "-t" value is treated like a missing one. For /tmp/app.bin the default reads
  // "timestamp:1700000000", "file:app.bin" and "hashed", joined by tabs; the last part is dropped
  // with --legacy.
  if (comment.isEmpty()) {
    comment = "timestamp:" + QByteArray::number(static_cast<qint64>(std::time(nullptr))) +
              "\tfile:" + QFileInfo(args[1]).fileName().toUtf8() + (legacy ? "" : "\thashed");
  }
  // Without a third argument the signature lands next to the signed file: app.bin gives
  // app.bin.minisig.
  QString out = args.size() == 3 ? args[2] : args[1] + ".minisig";
  return write_file(out, minisign_test::sign(data, *key, !legacy, comment)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  // Starts at 1 to leave out the program name, so the command is the first element.
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (args.isEmpty()) return usage();
  QString command = args.takeFirst();
  if (command == "keygen") return keygen(args);
  if (command == "sign") return sign(args);
  return usage();
}
