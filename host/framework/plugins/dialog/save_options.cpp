/*
 * Reduces the page's save options to values that a QFileDialog can take. Both name_filters and
 * default_suffix go through clean_extensions, so the suffix is the first extension of the first
 * filter shown. Input of the wrong JSON type reads as empty instead of failing.
 */
#include "save_options.h"

#include <QDir>
#include <QJsonObject>
#include <QStandardPaths>

namespace fw::plugins {
namespace {

// An extension is a plain word: no wildcards, separators or spaces.
QString clean_extension(QString ext) {
  // "*.png" becomes "png"; "tar.gz" is refused whole, because its inner dot is not an allowed
  // character.
  ext = ext.trimmed();
  while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  if (ext.isEmpty()) return {};
  for (const QChar c : ext) {
    const bool ok = c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('+');
    if (!ok) return {};
  }
  return ext;
}

QStringList clean_extensions(const QJsonObject& filter) {
  QStringList out;
  for (const QJsonValue& v : filter.value(QLatin1String("extensions")).toArray()) {
    const QString ext = clean_extension(v.toString());
    if (!ext.isEmpty() && !out.contains(ext)) out.push_back(ext);
  }
  return out;
}

}  // namespace

QString save_dialog_title() { return QStringLiteral("Сохранить файл"); }

QString default_file_name(const QString& default_path) {
  QString name = default_path;
  const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  // For "C:\a\b.png" the last separator is at 4, so the name is "b.png"; with no separator cut is
  // -1 and the whole text stays.
  name = name.mid(cut + 1);
  QString clean;
  for (const QChar c : name)
    if (!c.isNull() && c.category() != QChar::Other_Control) clean += c;
  clean = clean.trimmed();
  // Tested after the cleaning, since removing a control character can leave just "..".
  if (clean == QLatin1String(".") || clean == QLatin1String("..")) return {};
  return clean;
}

QStringList name_filters(const QJsonArray& filters) {
  QStringList out;
  for (const QJsonValue& v : filters) {
    const QJsonObject filter = v.toObject();
    const QStringList exts = clean_extensions(filter);
    if (exts.isEmpty()) continue;
    QString label = filter.value(QLatin1String("name")).toString();
    // Qt reads the patterns from the parentheses, so the label may not bring its own.
    label.remove(QLatin1Char('(')).remove(QLatin1Char(')')).replace(QLatin1String(";;"), QLatin1String(";"));
    label = label.trimmed();
    QStringList patterns;
    for (const QString& ext : exts) patterns.push_back(QLatin1String("*.") + ext);
    const QString joined = patterns.join(QLatin1Char(' '));
    // The two-argument arg() fills both places in one pass, so a "%2" inside the label stays text.
    out.push_back(label.isEmpty() ? joined : QStringLiteral("%1 (%2)").arg(label, joined));
  }
  return out;
}

QString default_suffix(const QJsonArray& filters) {
  for (const QJsonValue& v : filters) {
    const QStringList exts = clean_extensions(v.toObject());
    if (!exts.isEmpty()) return exts.front();
  }
  return {};
}

QString default_save_folder() {
  for (const auto location : {QStandardPaths::DownloadLocation, QStandardPaths::PicturesLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    // A location set to the home folder itself is passed over, so that Pictures still gets its
    // turn after Downloads.
    if (!folder.isEmpty() && folder != QDir::homePath() && QDir(folder).exists()) return folder;
  }
  return QDir::homePath();
}

}  // namespace fw::plugins
