/*
 * Turns the raw bytes of an update feed into an UpdateFeed, or into an error text that can be
 * shown as it stands. parse_feed checks the document and its version first, then reads the two
 * optional texts through optional_text, and hands the platform entry to package_entry. Errors in
 * the version or the optional texts fail the whole parse, while an error from package_entry is
 * stored in the feed beside its version.
 */
#include "update_feed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace fw::plugins::updater {
namespace {

// Three outcomes: a missing key or null succeeds with an empty optional, a string succeeds with
// its text, and anything else, such as the number 5, is an error.
fw::Result<std::optional<QString>> optional_text(const QJsonObject& object, const char* key) {
  QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::optional<QString>();
  if (!value.isString()) return fw::Error{std::string("the update feed's \"") + key + "\" is not a text"};
  return std::optional<QString>(value.toString());
}

fw::Result<UpdatePackage> package_entry(const QJsonObject& feed, const std::string& target) {
  QJsonValue platforms = feed.value("platforms");
  if (!platforms.isObject()) return fw::Error{"the update feed lists no platforms"};
  QJsonValue entry = platforms.toObject().value(QString::fromStdString(target));
  if (!entry.isObject()) return fw::Error{"the update feed has no package for " + target};
  QJsonObject object = entry.toObject();

  QJsonValue url = object.value("url");
  QJsonValue signature = object.value("signature");
  if (!url.isString() || url.toString().isEmpty())
    return fw::Error{"the update feed's package for " + target + " has no url"};
  if (!signature.isString() || signature.toString().isEmpty()) {
    return fw::Error{"the update feed's package for " + target + " has no signature"};
  }
  // StrictMode refuses a malformed address instead of repairing it. QUrl stores the scheme in
  // lower case, so "HTTPS" passes the comparison too.
  QUrl parsed(url.toString(), QUrl::StrictMode);
  if (!parsed.isValid() || (parsed.scheme() != "https" && parsed.scheme() != "http") || parsed.host().isEmpty()) {
    return fw::Error{"the update feed's package url is not an http(s) address"};
  }
  return UpdatePackage{parsed, signature.toString().toStdString()};
}

}  // namespace

fw::Result<UpdateFeed> parse_feed(const QByteArray& json, const std::string& target) {
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) {
    return fw::Error{"the update feed is not valid JSON: " + error.errorString().toStdString()};
  }
  if (!doc.isObject()) return fw::Error{"the update feed is not a JSON object"};
  QJsonObject object = doc.object();

  QJsonValue version = object.value("version");
  if (!version.isString()) return fw::Error{"the update feed has no version"};
  UpdateFeed feed;
  feed.version_text = version.toString().toStdString();
  auto parsed = vyntra::SemVer::parse(feed.version_text);
  if (!parsed) return fw::Error{"the update feed's version is not valid: " + parsed.error()};
  feed.version = *parsed;

  auto notes = optional_text(object, "notes");
  if (!notes) return fw::Error{notes.error()};
  feed.notes = *notes;
  auto date = optional_text(object, "pub_date");
  if (!date) return fw::Error{date.error()};
  feed.pub_date = *date;

  // The package error is kept rather than returned because the caller compares versions first: a
  // feed that offers nothing newer must not fail over a platform entry it does not need.
  auto package = package_entry(object, target);
  if (package) {
    feed.package = *package;
  } else {
    feed.package_error = package.error();
  }
  return feed;
}

}  // namespace fw::plugins::updater
