#pragma once
// The permission set: the plugins' permission catalogues and the commands
// granted to each window-label pattern, resolved from the capability sets.
#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../framework/core/result.h"

namespace vyntra {

// A compiled glob pattern over window labels ("main", "viewer-*").
class GlobPattern {
 public:
  explicit GlobPattern(std::string pattern);
  const std::string& text() const { return text_; }
  bool matches(const std::string& value) const;

 private:
  std::string text_;
};

struct UrlScope {
  std::vector<std::string> allow;  // address patterns; "*" matches any run of characters
  std::vector<std::string> deny;
  bool permits(const std::string& url) const;
};

// Several scopes together: some allow pattern of any of them matches and no
// deny pattern of any of them does.
bool scopes_permit(const std::vector<UrlScope>& scopes, const std::string& url);

struct CommandGrant {
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  bool local_only = true;  // the application's own content only
  std::optional<uint32_t> scope;
};

struct Permission {
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  QJsonArray scope_allow;
  QJsonArray scope_deny;
};

struct PluginManifest {
  std::vector<std::string> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> permission_sets;
};

// What one call is granted.
struct AccessDecision {
  bool allowed = false;
  // The scopes that apply: those of the matching entries, then the plugin's global scope.
  std::vector<UrlScope> scopes;
};

class PermissionTable {
 public:
  std::map<std::string, PluginManifest> manifests;
  std::map<std::string, std::vector<CommandGrant>> granted;  // full name -> entries
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<uint32_t, UrlScope> command_scopes;
  std::map<std::string, UrlScope> global_scopes;

  // A plugin command ("plugin:<name>|<command>") from a window. The
  // framework's channel-fetch command is always allowed. The application's
  // own commands (no "plugin:" prefix) are named by no grant: the caller
  // decides them by origin alone.
  AccessDecision check(const std::string& command, const std::string& window_label, bool own_content) const;
};

// The framework's internal command that fetches a streamed channel's data.
inline constexpr const char* kChannelFetchCommand = "plugin:__channel__|fetch";

// "Command <name> not allowed by ACL".
std::string not_allowed_text(const std::string& command);

// Builds a table from plugin manifests and capability sets (in grant order).
// Fails on a reference to an unknown plugin or permission, or malformed data.
fw::Result<PermissionTable> resolve_permission_table(const std::vector<QJsonObject>& manifests,
                                                     const std::vector<QJsonObject>& capabilities);

// The table of this application, built from the capability files embedded
// in the program; aborts the process (message on stderr) when they are bad.
PermissionTable build_permission_table();

}  // namespace vyntra
