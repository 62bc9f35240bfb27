#pragma once
// The update feed: {version, notes, pub_date, platforms: {"<target>": {url, signature}}}.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <string>

#include "config/semver.h"
#include "framework/core/result.h"

namespace fw::plugins::updater {

// The feed's platform key for this build.
inline constexpr const char* kTargetKey = "linux-x86_64";

struct UpdatePackage {
  QUrl url;
  std::string signature;  // Base64 of the .minisig file text
};

struct UpdateFeed {
  vyntra::SemVer version;
  std::string version_text;      // as the feed wrote it
  std::optional<QString> notes;  // absent or null: none
  std::optional<QString> pub_date;
  std::optional<UpdatePackage> package;  // the entry for `target`, when present and well-formed
  std::string package_error;             // why `package` is empty
};

// Fails on anything that is not a feed; a missing or broken entry for the
// target only fails later, when the feed's version turns out to be newer.
fw::Result<UpdateFeed> parse_feed(const QByteArray& json, const std::string& target = kTargetKey);

}  // namespace fw::plugins::updater
