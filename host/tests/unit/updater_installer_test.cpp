// Swapping an installed program tree for an update's contents.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "framework/plugins/updater/installer.h"
#include "updater_test_support.h"

namespace {

using namespace fw::plugins::updater;
using namespace updater_test;

// Every test starts with version 0.23.0 installed in place/install and a 0.23.1 tree in new, ready
// for packing. The folder place holds nothing but the installation, so listing it shows whether
// the installer left something beside it.
class UpdaterInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    make_program_tree(root(), "0.23.0");
    // Exists in the old tree alone, which tells a real replacement from new files laid over the
    // old ones.
    write_file(root() + "/share/vyntra/only-in-old", "x");
    QFile::setPermissions(root(), kExecutable);
    make_program_tree(tmp.filePath("new"), "0.23.1");
  }
  QString root() const { return tmp.filePath("place/install"); }
  QString archive() const { return tmp.filePath("package.tar.gz"); }
  // The old-only file has to be there and place has to hold a single entry, so a half-finished
  // swap fails as well.
  void expect_untouched() {
    EXPECT_EQ(read_file(root() + "/share/vyntra/version"), "0.23.0");
    EXPECT_EQ(read_file(root() + "/bin/vyntra"), "#!/bin/sh\necho 0.23.0\n");
    EXPECT_TRUE(QFile::exists(root() + "/share/vyntra/only-in-old"));
    EXPECT_EQ(entries(tmp.filePath("place")), QStringList{"install"});
  }

  QTemporaryDir tmp;
};

TEST_F(UpdaterInstaller, ReplacesTheWholeInstallation) {
  // The pairs switch off gzip and exchange one at a time; the outcome has to be the same in each
  // round.
  for (auto [gzip, exchange] : {std::pair{true, true}, {false, true}, {true, false}}) {
    // Builds the old tree again, since the round before replaced it and then removed it. In the
    // first round this merely repeats what the fixture has done.
    SetUp();
    pack(tmp.filePath("new"), archive(), gzip);
    auto permissions = QFile::permissions(root());
    auto status = install_archive(archive(), root(), exchange);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(read_file(root() + "/share/vyntra/version"), "0.23.1");
    EXPECT_TRUE(QFileInfo(root() + "/bin/vyntra").isExecutable());
    EXPECT_FALSE(QFile::exists(root() + "/share/vyntra/only-in-old"));
    EXPECT_EQ(QFile::permissions(root()), permissions);  // not the staging folder's 0700
    // No staging or backup folder is left behind.
    EXPECT_EQ(entries(tmp.filePath("place")), QStringList{"install"});
    // Files of the updated tree would otherwise be carried into the next round's starting state.
    QDir(root()).removeRecursively();
  }
}

TEST_F(UpdaterInstaller, AcceptsAnArchiveWithOneTopFolder) {
  // Packs the folder new itself and not its contents, so the program sits at new/bin/vyntra in the
  // archive and the installer has to step into that one folder to find it.
  tar({"-czf", archive(), "-C", tmp.path(), "new"});
  auto status = install_archive(archive(), root());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_file(root() + "/share/vyntra/version"), "0.23.1");
  EXPECT_EQ(entries(tmp.filePath("place")), QStringList{"install"});
}

TEST_F(UpdaterInstaller, RefusalsLeaveTheInstallationAsItWas) {
  QString no_program = tmp.filePath("no-program");
  write_file(no_program + "/share/vyntra/version", "0.23.1");
  QString not_executable = tmp.filePath("not-executable");
  write_file(not_executable + "/bin/vyntra", "data");
  QString program_is_folder = tmp.filePath("program-is-folder");
  // A folder normally has execute permission too, so testing that permission alone would let this
  // tree through.
  QDir().mkpath(program_is_folder + "/bin/vyntra");

  struct Case {
    const char* what;
    // Called right before the install, so each case overwrites or removes the archive left by the
    // one before.
    std::function<void()> make;
    const char* error_part;
  };
  const Case cases[] = {
      {"no bin/vyntra", [&] { pack(no_program, archive()); }, "does not contain bin/vyntra"},
      {"bin/vyntra not executable", [&] { pack(not_executable, archive()); }, "does not contain bin/vyntra"},
      {"bin/vyntra a folder", [&] { pack(program_is_folder, archive()); }, "does not contain bin/vyntra"},
      {"not an archive", [&] { write_file(archive(), QByteArray(3000, 'z')); }, "could not be unpacked"},
      {"truncated",
       [&] {
         // pack also returns the archive's bytes. The first half still begins like a proper
         // archive and then breaks off.
         QByteArray whole = pack(tmp.filePath("new"), archive());
         write_file(archive(), whole.left(whole.size() / 2));
       },
       "could not be unpacked"},
      {"missing file", [&] { QFile::remove(archive()); }, "could not be unpacked"},
  };
  for (const auto& c : cases) {
    c.make();
    auto status = install_archive(archive(), root());
    ASSERT_FALSE(status.ok()) << c.what;
    EXPECT_NE(status.error().find(c.error_part), std::string::npos) << c.what << ": " << status.error();
    // Checked within the loop because the tree is not rebuilt between cases: each one relies on
    // the refusal before it having changed nothing.
    expect_untouched();
  }
}

TEST_F(UpdaterInstaller, NeverReplacesAFolderSharedWithOtherPrograms) {
  pack(tmp.filePath("new"), archive());
  // The whole tree is swapped, so a file of another program in it would be lost; one such file,
  // even a hidden one, has to stop the install. The fixture's only-in-old file lies under
  // share/vyntra and does not count as foreign, as the successful installs show.
  for (const char* foreign : {"lib/libother.so", "bin/other-tool", ".profile"}) {
    SetUp();
    write_file(root() + "/" + foreign, "someone else's");
    auto status = install_archive(archive(), root());
    ASSERT_FALSE(status.ok()) << foreign;
    EXPECT_NE(status.error().find("not part of this program"), std::string::npos) << status.error();
    EXPECT_EQ(read_file(root() + "/" + foreign), "someone else's");
    expect_untouched();
    // SetUp does not remove this file. Left in place, it would cause the next case's refusal and
    // that case would prove nothing.
    QFile::remove(root() + "/" + foreign);
  }
}

TEST(UpdaterInstallRoot, IsTheFolderAboveBin) {
  EXPECT_EQ(install_root_of("/opt/vyntra/bin").value(), "/opt/vyntra");
  // This prefix may be shared too, yet it is accepted here. It is the check for foreign files
  // during the install that refuses it when other programs live there.
  EXPECT_EQ(install_root_of("/home/u/.local/bin").value(), "/home/u/.local");
  // A build tree, or a shared system prefix, is never swapped out.
  for (const char* dir : {"/work/build/host", "/usr/bin", "/usr/local/bin", "/bin"}) {
    // /work/build/host does not end in bin, and the others lead to /usr, /usr/local and the root
    // of the file system.
    EXPECT_FALSE(install_root_of(dir).ok()) << dir;
  }
}

}  // namespace
