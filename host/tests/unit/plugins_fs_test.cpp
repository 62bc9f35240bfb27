#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "framework/plugins/fs/admitted_paths.h"
#include "framework/plugins/fs/fs_plugin.h"
#include "plugins_test_support.h"

namespace {

using fw::plugins::AdmittedPaths;

QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

ino_t inode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A folder with the picked file's folder, a sibling folder and links between them:
//   root/pick/            the folder the user saved into
//   root/other/           somewhere else
//   root/pick/sub/        a real subfolder
//   root/pick/to-other -> root/other
//   root/via -> root/pick
class PluginsFsAdmission : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = QDir(tmp.path()).canonicalPath();
    pick = root + "/pick";
    other = root + "/other";
    ASSERT_TRUE(QDir().mkpath(pick + "/sub"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::link(other, pick + "/to-other"));
    ASSERT_TRUE(QFile::link(pick, root + "/via"));
    picked = pick + "/image.png";
    ASSERT_TRUE(admitted.admit(picked));
  }

  QTemporaryDir tmp;
  QString root, pick, other, picked;
  AdmittedPaths admitted;
};

TEST_F(PluginsFsAdmission, AdmitsThePickedFileUnderAnySpellingThatReachesIt) {
  for (const QString& same :
       {picked, pick + "/sub/../image.png", pick + "/./image.png", root + "/via/image.png", pick + "//image.png"})
    EXPECT_EQ(admitted.find(same), picked) << same.toStdString();
}

TEST_F(PluginsFsAdmission, RefusesEveryOtherPath) {
  const QString cases[] = {
      pick + "/other.png",               // a sibling the user did not pick
      other + "/image.png",              // the same name elsewhere
      pick + "/to-other/../image.png",   // ".." after a link leaves the picked folder
      pick + "/to-other/image.png",      // a link into another folder
      pick + "/image.png/../image.png",  // a file used as a folder
      pick + "/missing/../image.png",    // a folder that does not exist
      "image.png",                       // relative
      "pick/image.png",                  // relative with a folder
      pick + "/",                        // a folder, no file
      pick + "/image.png/",
      pick + "/..",
      "",
  };
  for (const QString& path : cases) EXPECT_FALSE(admitted.find(path).has_value()) << path.toStdString();
}

TEST_F(PluginsFsAdmission, APickedLinkIsComparedByWhatItPointsTo) {
  // The user picked an existing link; a write through either name reaches the same file.
  write(other + "/target.png", "old");
  ASSERT_TRUE(QFile::link(other + "/target.png", pick + "/link.png"));
  ASSERT_TRUE(admitted.admit(pick + "/link.png"));
  EXPECT_EQ(admitted.find(pick + "/link.png"), other + "/target.png");
  EXPECT_FALSE(admitted.find(other + "/elsewhere.png").has_value());
}

class PluginsFsWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    folder = QDir(tmp.path()).canonicalPath();
    picked = folder + "/фото 1%.png";
    ASSERT_TRUE(admitted.admit(picked));
    plugin = fw::plugins::make_fs_plugin_with(admitted);
  }

  plugins_test::Answer write_file(const QString& path, fw::InvokeBody body) {
    const std::string encoded = QUrl::toPercentEncoding(path).toStdString();
    auto answer = plugins_test::call(*plugin, app, "write_file", std::move(body), {{"path", encoded}});
    app.run_spawned();
    return answer;
  }

  QTemporaryDir tmp;
  QString folder, picked;
  AdmittedPaths admitted;
  fake::FakeApp app;
  std::unique_ptr<fw::Plugin> plugin;
};

TEST_F(PluginsFsWrite, WritesThePickedPathFromAPercentEncodedHeader) {
  auto answer = write_file(picked, QByteArray("\x89PNG\r\n\x1a\n", 8));
  ASSERT_TRUE(answer.handled);
  EXPECT_TRUE(answer.responder->resolved) << answer.responder->value.toString().toStdString();
  EXPECT_EQ(answer.responder->value, QJsonValue(QJsonValue::Null));
  EXPECT_EQ(read_all(picked), QByteArray("\x89PNG\r\n\x1a\n", 8));
  // A new file gets the usual permissions, not those of a private temporary file.
  write(folder + "/plain", "x");
  EXPECT_EQ(QFile::permissions(picked), QFile::permissions(folder + "/plain"));
  // The path stays admitted for the run: a second save to it works too.
  EXPECT_TRUE(write_file(picked, QByteArray("again")).responder->resolved);
  EXPECT_EQ(read_all(picked), "again");
}

TEST_F(PluginsFsWrite, ReplacesAnExistingFileThroughARenameAndLeavesNoTemporaryFile) {
  write(picked, "old contents");
  const ino_t before = inode(picked);
  ASSERT_TRUE(write_file(picked, QByteArray("new")).responder->resolved);
  EXPECT_EQ(read_all(picked), "new");
  EXPECT_NE(inode(picked), before);  // a new file took the old one's place
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(PluginsFsWrite, RefusesAPathThatWasNotPickedAndWritesNothing) {
  const QString elsewhere = folder + "/other.png";
  auto answer = write_file(elsewhere, QByteArray("x"));
  ASSERT_TRUE(answer.handled);
  EXPECT_FALSE(answer.responder->resolved);
  EXPECT_EQ(answer.responder->value.toString(), "path not allowed: " + elsewhere);
  EXPECT_FALSE(QFile::exists(elsewhere));
}

TEST_F(PluginsFsWrite, AFailedWriteLeavesTheExistingFileAsItWas) {
  // The picked name is now a folder with a file in it: the write cannot replace it.
  const QString blocked = folder + "/blocked.png";
  ASSERT_TRUE(admitted.admit(blocked));
  ASSERT_TRUE(QDir().mkpath(blocked));
  write(blocked + "/inside", "keep");
  auto answer = write_file(blocked, QByteArray("x"));
  EXPECT_FALSE(answer.responder->resolved);
  EXPECT_TRUE(answer.responder->value.toString().startsWith("failed to write " + blocked))
      << answer.responder->value.toString().toStdString();
  EXPECT_EQ(read_all(blocked + "/inside"), "keep");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(PluginsFsWrite, RefusesACallWithoutPathOrBytes) {
  auto no_path = plugins_test::call(*plugin, app, "write_file", QByteArray("x"));
  EXPECT_EQ(no_path.responder->value.toString(), "write_file: missing path");
  auto json = write_file(picked, QJsonObject{{"data", "x"}});
  EXPECT_FALSE(json.responder->resolved);
  EXPECT_FALSE(QFile::exists(picked));
  EXPECT_FALSE(plugins_test::call(*plugin, app, "read_file", QJsonObject()).handled);
}

}  // namespace
