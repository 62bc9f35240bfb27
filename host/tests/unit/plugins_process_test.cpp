#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "framework/plugins/process/restart.h"

namespace {

bool wait_for_file(const QString& path, int ms) {
  QDeadlineTimer deadline(ms);
  while (!QFile::exists(path) && !deadline.hasExpired()) QThread::msleep(20);
  return QFile::exists(path);
}

TEST(PluginsProcessRestart, StartsTheProgramOnlyAfterTheOldProcessEndedWithArgumentsAsGiven) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  QProcess old;
  old.start("/bin/sleep", {"30"});
  ASSERT_TRUE(old.waitForStarted());

  // Shell text in an argument must stay a plain file name.
  const QString marker = tmp.path() + "/started $(touch injected) `touch x`; touch y";
  const auto launch = fw::plugins::relaunch_after_exit(old.processId(), "/usr/bin/touch", {"--", marker});
  ASSERT_TRUE(QProcess::startDetached(launch.program, launch.arguments, tmp.path()));

  EXPECT_FALSE(wait_for_file(marker, 500));  // the old process still runs
  old.kill();
  old.waitForFinished();
  EXPECT_TRUE(wait_for_file(marker, 5000));
  for (const char* name : {"injected", "x", "y"}) EXPECT_FALSE(QFile::exists(tmp.path() + "/" + name)) << name;
}

}  // namespace
