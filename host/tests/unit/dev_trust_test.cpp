#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QString>

#include "framework/qt/dev_trust.h"

namespace {

const QString kData = QStringLiteral(VYNTRA_TEST_DATA_DIR "/dev-authority/");

TEST(DevTrust, TrustsThePinnedServerKeyBesideTheAuthority) {
  struct Case {
    const char* ca_file;
    QByteArrayList keys;
  };
  const Case cases[] = {
      // The file is looked up beside the CA file, which itself need not be read.
      {"pinned/ca.pem", {"hVGmOYhcP9WqbeWFeYN+PsfC7ejuPDBf+83H3+N2KgA="}},
      {"missing/ca.pem", {}},
      {"malformed/ca.pem", {}},
      // A hash cut short is no SHA-256.
      {"short/ca.pem", {}},
      // Whatever follows the hash would reach the web view's command line.
      {"flag/ca.pem", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::qt::dev_service_keys(kData + c.ca_file), c.keys) << c.ca_file;
  EXPECT_TRUE(fw::qt::dev_service_keys(QString()).isEmpty());
}

TEST(DevTrust, FlagNamesEveryKey) {
  EXPECT_EQ(fw::qt::trusted_keys_flag({}), QByteArray());
  EXPECT_EQ(fw::qt::trusted_keys_flag({"a=", "b="}), QByteArray("--ignore-certificate-errors-spki-list=a=,b="));
}

}  // namespace
