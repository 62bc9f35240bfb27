#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "framework/qt/ui_translator.h"

namespace {

// The program shows Qt's dialogs in Russian, while the failures Qt reports go into the program's
// English error texts: "cannot write <file>: No space left on device", not half of it in Russian.
TEST(UiTranslator, TranslatesWhatTheUserSeesButNotQtsErrorTexts) {
  auto translator = fw::qt::make_ui_translator();
  ASSERT_TRUE(translator) << "Qt's Russian translations are not installed";
  ASSERT_TRUE(QCoreApplication::installTranslator(translator.get()));

  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Save").toStdString(), "&Сохранить");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Отмена");
  const std::pair<const char*, const char*> errors[] = {
      {"QIODevice", "No space left on device"},
      {"QIODevice", "Permission denied"},
      {"QSaveFile", "Partial write. Partition full?"},
      {"QAbstractSocket", "Host not found"},
      {"QNetworkReply", "Error transferring %1 - server replied: %2"},
      {"QNetworkAccessManager", "Network access is disabled."},
      {"QSslSocket", "The host name did not match any of the valid hosts for this certificate"},
      {"QProcess", "Process failed to start"},
      {"QImageReader", "Unsupported image format"},
      {"QJsonParseError", "unterminated object"},
  };
  for (const auto& [context, text] : errors)
    EXPECT_EQ(QCoreApplication::translate(context, text).toStdString(), text) << context;

  QFile full(QStringLiteral("/dev/full"));
  ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  EXPECT_EQ(full.write("x", 1), -1);
  EXPECT_EQ(full.errorString().toStdString(), "No space left on device");

  QCoreApplication::removeTranslator(translator.get());
}

}  // namespace
