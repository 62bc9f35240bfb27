#include <gtest/gtest.h>

#include <QByteArray>

#include "framework/qt/qt_builder.h"

namespace {

TEST(ChromiumFlags, OursFollowTheEnvironmentsAndTheExtraArgumentsComeLast) {
  struct Case {
    const char* existing;
    const char* extra;
    bool as_root;
    const char* expected;
  };
  const char* fixed =
      "--disable-background-timer-throttling --disable-renderer-backgrounding "
      "--disable-backgrounding-occluded-windows";
  const Case cases[] = {
      {"", "", false, "%F --js-flags=--optimize-for-size"},
      {"  --use-fake-ui-for-media-stream ", "", false,
       "--use-fake-ui-for-media-stream %F --js-flags=--optimize-for-size"},
      // V8 takes one --js-flags: the environment's own is kept and ours left out.
      {"--js-flags=--max-semi-space-size=1", "", false, "--js-flags=--max-semi-space-size=1 %F"},
      {"", " --lang=ru ", true, "%F --js-flags=--optimize-for-size --no-sandbox --lang=ru"},
  };
  for (const auto& c : cases) {
    QByteArray expected(c.expected);
    expected.replace("%F", fixed);
    EXPECT_EQ(fw::qt::chromium_flags(c.existing, c.extra, c.as_root), expected) << c.existing << " | " << c.extra;
  }
}

TEST(ChromiumFlags, TheDevelopmentTrustComesBeforeTheExtraArguments) {
  EXPECT_EQ(fw::qt::chromium_flags("", "--lang=ru", false, "--ignore-certificate-errors-spki-list=k="),
            "--disable-background-timer-throttling --disable-renderer-backgrounding "
            "--disable-backgrounding-occluded-windows --js-flags=--optimize-for-size "
            "--ignore-certificate-errors-spki-list=k= --lang=ru");
}

}  // namespace
