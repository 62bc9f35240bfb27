/*
 * Compares the asset table linked into the program with the files of the web build on disk. The
 * files are read into a map under the keys the table should use, then keys, contents and script
 * hashes are checked against the table, and the start page is served once from it. The test is
 * skipped when the build directory does not exist.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <map>

#include "config/assets.h"

namespace {

// Keys are the path below root with a leading slash, so dist/assets/app.js becomes
// "/assets/app.js". A second call with another root overwrites files of the same key. Returns void
// because ASSERT_TRUE needs that.
void add_files(const QDir& root, std::map<std::string, QByteArray>& files) {
  for (QDirIterator it(root.absolutePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    files["/" + root.relativeFilePath(file.fileName()).toStdString()] = file.readAll();
  }
}

// The program's own table holds exactly the web build's files (and, in a
// build with the page test fixtures, those), with the policy hashes of its scripts.
TEST(EmbeddedAssets, MatchTheWebBuild) {
  const QDir dist(VYNTRA_DIST_DIR);
  if (!dist.exists()) GTEST_SKIP() << "no web build at " << VYNTRA_DIST_DIR;
  std::map<std::string, QByteArray> files;
  add_files(dist, files);
  // The macro is a string literal; its first character is the terminator when no extra directory
  // is set.
  if (*VYNTRA_EXTRA_ASSET_DIRS) add_files(QDir(VYNTRA_EXTRA_ASSET_DIRS), files);

  const vyntra::EmbeddedAssetTable table = vyntra::embedded_assets();
  std::vector<std::string> keys;
  for (const auto& entry : table.entries()) keys.push_back(std::string(entry.key));
  std::vector<std::string> expected_keys;
  std::vector<std::string> expected_hashes;
  // The map iterates in byte order of the keys, so the comparison below also requires the table's
  // entries and hashes in that order.
  for (const auto& [key, bytes] : files) {
    expected_keys.push_back(key);
    if (QString::fromStdString(key).endsWith(".js"))
      expected_hashes.push_back(
          "'sha256-" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64().toStdString() + "'");
  }
  // Stops here on a mismatch, since comparing contents has little use while the sets of files
  // differ.
  ASSERT_EQ(keys, expected_keys) << "rebuild after a change of " << VYNTRA_DIST_DIR;
  for (const auto& [key, bytes] : files) EXPECT_EQ(table.get(key), std::optional<QByteArray>(bytes)) << key;
  // 8 characters of "'sha256-", 44 of Base64 for 32 bytes and the closing quote make 53.
  for (const auto& hash : expected_hashes) EXPECT_EQ(hash.size(), 53u);
  EXPECT_EQ(table.policy_hashes("/index.html"), expected_hashes);

  const auto page = vyntra::serve_asset(table, "script-src 'self'", "/", "vyntra://localhost");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
}

}  // namespace
