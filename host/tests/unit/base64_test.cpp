/*
 * Checks that the decoder returns the exact bytes of standard padded Base64 and refuses missing or
 * misplaced padding, whitespace, the URL-safe alphabet and non-ASCII characters.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "framework/core/base64.h"

namespace {

TEST(Base64, DecodesWhatPagesEncodeAndRefusesEverythingElse) {
  QByteArray every_byte;
  for (int i = 0; i < 256; ++i) every_byte.append(char(i));
  // The lengths cover no padding, one "=" and two, and a long input.
  for (const QByteArray& bytes : {QByteArray(), QByteArray("a"), QByteArray("ab"), QByteArray("abc"), every_byte,
                                  every_byte.repeated(1000).left(255999)}) {
    auto decoded = fw::decode_base64(QString::fromLatin1(bytes.toBase64()));
    ASSERT_TRUE(decoded.has_value()) << bytes.size();
    EXPECT_EQ(*decoded, bytes);
  }
  for (const char* text :
       {"YQ", "YWJ", "Y=Jj", "YW=j", "YWJj====", "====", "YW Jj", "YW\nJ", "YWJ-", "YWJ_", "Y\xc3\xa9Jj"}) {
    EXPECT_FALSE(fw::decode_base64(QString::fromUtf8(text)).has_value()) << text;
  }
  // U+0141 has the low byte 0x41, which is 'A'. A decoder that narrowed characters to 8 bits would
  // read "YWAj" and accept it.
  EXPECT_FALSE(fw::decode_base64(u"YW\u0141j").has_value());
}

}  // namespace
