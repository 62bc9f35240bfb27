#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QString>

#include "framework/qt/dev_trust.h"

namespace {

const QString kData = QStringLiteral(VYNTRA_TEST_DATA_DIR "/dev-authority/");

TEST(DevTrust, TrustsTheServerKeysBesideTheAuthorityThatItIssued) {
  struct Case {
    const char* ca_file;
    QByteArrayList keys;
  };
  const Case cases[] = {
      // The leaf's key hash as `openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64` gives it.
      {"signed/ca.pem", {"hVGmOYhcP9WqbeWFeYN+PsfC7ejuPDBf+83H3+N2KgA="}},
      // A leaf another authority signed is not trusted because of this one.
      {"foreign/ca.pem", {}},
      {"missing/ca.pem", {}},
      // A leaf cut off halfway through.
      {"broken/ca.pem", {}},
      // The leaf file itself named as the authority: it is no authority of its own leaf.
      {"signed/cert.pem", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::qt::dev_service_keys(kData + c.ca_file), c.keys) << c.ca_file;
  EXPECT_TRUE(fw::qt::dev_service_keys(QString()).isEmpty());
}

TEST(DevTrust, FlagNamesEveryKey) {
  EXPECT_EQ(fw::qt::trusted_keys_flag({}), QByteArray());
  EXPECT_EQ(fw::qt::trusted_keys_flag({"a=", "b="}), QByteArray("--ignore-certificate-errors-spki-list=a=,b="));
}

}  // namespace
