/*
 * Checks the text of the switches handed to the Chromium engine and when the development key pin
 * is among them. chromium_flags joins the environment's own switches, the fixed ones, a root or
 * trust switch and the extra arguments in a set order. dev_service_trust_flag supplies the trust
 * switch, and the last test feeds its result through chromium_flags to see what really arrives.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "framework/qt/dev_trust.h"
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
  // "%F" stands for the three fixed switches. The rows also cover spaces around the inputs, which
  // are trimmed so that parts are joined by a single space, and running as root, which adds
  // --no-sandbox before the extra arguments.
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
  // Passes the trust switch as a literal, so this checks its place in the line apart from the
  // rules on when it is given.
  EXPECT_EQ(fw::qt::chromium_flags("", "--lang=ru", false, "--ignore-certificate-errors-spki-list=k="),
            "--disable-background-timer-throttling --disable-renderer-backgrounding "
            "--disable-backgrounding-occluded-windows --js-flags=--optimize-for-size "
            "--ignore-certificate-errors-spki-list=k= --lang=ru");
}

// The dev service's key is pinned only in a development build that names the dev service's authority: a
// release build given an extra authority never passes the switch to the web view.
TEST(ChromiumFlags, OnlyADevelopmentBuildPinsTheDevServiceKey) {
  const QString pinned = QStringLiteral(VYNTRA_TEST_DATA_DIR "/dev-authority/pinned/ca.pem");
  const QByteArray pin = "--ignore-certificate-errors-spki-list=hVGmOYhcP9WqbeWFeYN+PsfC7ejuPDBf+83H3+N2KgA=";
  struct Case {
    const char* service_host;
    QString ca_file;
    bool pins;
  };
  // A pin needs both the localhost authority and a certificate file. "localhost.example.com:8443"
  // shows that a host merely starting with "localhost" does not count.
  const Case cases[] = {
      {"localhost:8443", pinned, true},
      {"localhost:8443", QString(), false},
      {"chat.example.com", pinned, false},
      {"chat.example.com:443", pinned, false},
      {"localhost.example.com:8443", pinned, false},
  };
  for (const auto& c : cases) {
    const QByteArray flags =
        fw::qt::chromium_flags("", "--lang=ru", false, fw::qt::dev_service_trust_flag(c.service_host, c.ca_file));
    // Searches for the bare switch name, so a row without a pin also fails if the switch appears
    // with an empty or different value.
    EXPECT_EQ(flags.contains("--ignore-certificate-errors-spki-list"), c.pins)
        << c.service_host << " " << flags.constData();
    if (c.pins) {
      // Including " --lang=ru" in the search proves that the pin value ends where expected and
      // that the extra argument comes right after it.
      EXPECT_TRUE(flags.contains(pin + " --lang=ru")) << flags.constData();
    }
  }
}

}  // namespace
