/*
 * Loads Qt's Russian base translation and filters it by the class a text belongs to. Qt calls
 * translate() with that class name as context; reports_failures() decides whether the lookup is
 * skipped, and other texts go on to QTranslator. The caller owns the translator and must keep it
 * alive while it is installed.
 */
#include "ui_translator.h"

#include <QLibraryInfo>
#include <string_view>

namespace fw::qt {
namespace {

// The classes whose texts describe a failure rather than something on the screen.
bool reports_failures(std::string_view context) {
  // Matched as beginnings, to take in whole families: "QSsl" covers QSslSocket as well as
  // QSslCertificate.
  static constexpr std::string_view kPrefixes[] = {"QNetwork", "QSsl", "QDtls", "QHttp", "QDns", "QHostInfo", "QLocal"};
  // Matched as whole names, because a prefix would catch too much: "QFile" as a prefix would also
  // take QFileDialog, whose texts are on the screen.
  static constexpr std::string_view kClasses[] = {"QIODevice",
                                                  "QFile",
                                                  "QFileDevice",
                                                  "QSaveFile",
                                                  "QAbstractSocket",
                                                  "QNativeSocketEngine",
                                                  "QSocks5SocketEngine",
                                                  "QTcpServer",
                                                  "QUdpSocket",
                                                  "QSctpSocket",
                                                  "QFtp",
                                                  "QProcess",
                                                  "QImageReader",
                                                  "QImageWriter",
                                                  "QTgaFile",
                                                  "QJsonParseError",
                                                  "QLibrary",
                                                  "QPluginLoader",
                                                  "QSharedMemory",
                                                  "QSystemSemaphore",
                                                  "QStandardPaths",
                                                  "QXml",
                                                  "QXmlStream",
                                                  "QDomParser",
                                                  "QRegularExpression"};
  for (std::string_view prefix : kPrefixes)
    if (context.starts_with(prefix)) return true;
  for (std::string_view name : kClasses)
    if (context == name) return true;
  return false;
}

class UiTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    // A null string means "no translation here", so Qt falls back to the English source text. The
    // context is tested first because a string_view must not be built from a null pointer.
    if (context && reports_failures(context)) return {};
    return QTranslator::translate(context, source, disambiguation, n);
  }
};

}  // namespace

std::unique_ptr<QTranslator> make_ui_translator() {
  auto translator = std::make_unique<UiTranslator>();
  // When the file cannot be loaded the caller gets a null pointer and has to test it before
  // installing.
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return {};
  return translator;
}

}  // namespace fw::qt
