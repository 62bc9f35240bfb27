/*
 * Turns the embedded plugin manifests and capability sets into a PermissionTable and answers from
 * it whether a window may run a command. Manifests are parsed first, because each capability's
 * permission references are then expanded against them into grant and deny entries keyed by full
 * command name. Commands are named "plugin:name|command" both when entries are stored and when a
 * call is checked, so the two spellings must stay in step. Scopes take two routes: one tied to a
 * single entry through a numeric id, the other shared by a whole plugin. Malformed data travels
 * upwards as an error text, and only the builder for the embedded files ends the process over it.
 */
#include "permissions.h"

#include "framework/core/wildcard.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

// Q_INIT_RESOURCE declares an external function and so must be expanded outside any namespace;
// moving this into vyntra would break the link.
static void init_permission_resources() { Q_INIT_RESOURCE(permissions); }

namespace vyntra {
namespace {

using fw::wildcard_match;

// Only identifiers are converted: "set_title" yields the id "allow-set-title", while the
// permission still lists the command as "set_title", the spelling that calls are checked against.
std::string kebab(std::string command) {
  for (char& c : command)
    if (c == '_') c = '-';
  return command;
}

fw::Error error(const std::string& text) { return fw::Error{text}; }

// A missing or null value counts as an empty list, so manifests and capabilities may leave out
// optional keys. A single text in place of a list is an error, as is one non-text item among good
// ones.
fw::Result<std::vector<std::string>> string_list(const QJsonValue& value, const std::string& where) {
  if (value.isUndefined() || value.isNull()) return std::vector<std::string>{};
  if (!value.isArray()) return error(where + ": expected a list of texts");
  std::vector<std::string> out;
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isString()) return error(where + ": expected a list of texts");
    out.push_back(item.toString().toStdString());
  }
  return out;
}

fw::Result<std::vector<std::string>> url_patterns(const QJsonArray& entries, const std::string& where) {
  std::vector<std::string> out;
  for (const QJsonValue& entry : entries) {
    // An entry that is not an object converts to an empty one, has no "url" and is rejected by the
    // same test as an object without that key.
    const QJsonValue url = entry.toObject().value("url");
    if (!url.isString()) return error(where + ": scope entries need a text \"url\"");
    out.push_back(url.toString().toStdString());
  }
  return out;
}

// Either list may be empty. The first bad entry fails the whole scope, so a deny pattern is never
// dropped silently while the allow patterns stay in force.
fw::Result<UrlScope> url_scope(const QJsonArray& allow, const QJsonArray& deny, const std::string& where) {
  auto allowed = url_patterns(allow, where);
  if (!allowed) return error(allowed.error());
  auto denied = url_patterns(deny, where);
  if (!denied) return error(denied.error());
  return UrlScope{std::move(*allowed), std::move(*denied)};
}

// A manifest file: {"plugin", "default": [ids], "commands": [names],
// "permissions": {id: {"allow": [commands], "deny": [commands],
// "scope": {"allow": [...], "deny": [...]}}}, "sets": {id: [ids]}}. Every
// listed command gets "allow-<command>" and "deny-<command>" (underscores as
// hyphens); "permissions" adds or replaces entries.
fw::Result<std::pair<std::string, PluginManifest>> parse_manifest(const QJsonObject& json) {
  const std::string name = json.value("plugin").toString().toStdString();
  if (name.empty()) return error("manifest without a plugin name");
  const std::string where = "manifest " + name;
  PluginManifest manifest;

  auto defaults = string_list(json.value("default"), where + " default");
  if (!defaults) return error(defaults.error());
  manifest.default_set = std::move(*defaults);

  auto commands = string_list(json.value("commands"), where + " commands");
  if (!commands) return error(commands.error());
  for (const std::string& command : *commands) {
    // The map's operator[] creates the entry, so a command listed twice just writes the same value
    // again. These two run before the "permissions" object is read, which is what lets that object
    // override them.
    manifest.permissions["allow-" + kebab(command)].commands_allow = {command};
    manifest.permissions["deny-" + kebab(command)].commands_deny = {command};
  }

  const QJsonObject extra = json.value("permissions").toObject();
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    const std::string id = it.key().toStdString();
    const QJsonObject body = it.value().toObject();
    Permission permission;
    auto allow = string_list(body.value("allow"), where + " " + id);
    if (!allow) return error(allow.error());
    auto deny = string_list(body.value("deny"), where + " " + id);
    if (!deny) return error(deny.error());
    permission.commands_allow = std::move(*allow);
    permission.commands_deny = std::move(*deny);
    const QJsonObject scope = body.value("scope").toObject();
    permission.scope_allow = scope.value("allow").toArray();
    permission.scope_deny = scope.value("deny").toArray();
    // The scope is built here only to validate it; the permission keeps the raw JSON arrays. A bad
    // scope thus fails the manifest even when no capability refers to the permission.
    if (auto check = url_scope(permission.scope_allow, permission.scope_deny, where + " " + id); !check)
      return error(check.error());
    // The entry is replaced whole, not merged: an explicit "allow-close" that lists no commands
    // loses the command generated for it above.
    manifest.permissions[id] = std::move(permission);
  }

  const QJsonObject sets = json.value("sets").toObject();
  for (auto it = sets.begin(); it != sets.end(); ++it) {
    auto members = string_list(it.value(), where + " set " + it.key().toStdString());
    if (!members) return error(members.error());
    manifest.permission_sets[it.key().toStdString()] = std::move(*members);
  }
  return std::make_pair(name, std::move(manifest));
}

// The pointer leads into the manifests held by the Resolver's map, so it is valid only while that
// map lives and the entry stays in it.
struct Resolved {
  std::string plugin;
  const Permission* permission;
};

// Expands references depth first and appends to the caller's list, so permissions come out in the
// order the sets name them, and one reached by two routes appears twice. It holds the manifests by
// reference and must not outlive them.
class Resolver {
 public:
  explicit Resolver(const std::map<std::string, PluginManifest>& manifests) : manifests_(manifests) {}

  // "plugin:identifier" (the plugin may itself hold a colon), expanded
  // through default and named sets into permissions.
  fw::Status expand(const std::string& reference, std::vector<Resolved>& out, int depth = 0) const {
    // This also ends cycles: a set that contains itself recurses until depth 17 and fails here
    // instead of exhausting the stack.
    if (depth > 16) return fw::Status::failure("permission sets nest too deeply at " + reference);
    // The last colon separates the two parts, so "core:window:allow-close" gives plugin
    // "core:window" and id "allow-close". An empty part on either side is malformed.
    const size_t colon = reference.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == reference.size())
      return fw::Status::failure("malformed permission reference " + reference);
    const std::string plugin = reference.substr(0, colon);
    const std::string id = reference.substr(colon + 1);
    const auto manifest = manifests_.find(plugin);
    if (manifest == manifests_.end()) return fw::Status::failure("unknown plugin in " + reference);

    const std::vector<std::string>* members = nullptr;
    // The id "default" goes straight to the manifest's default list, so a named set or permission
    // called "default" is not reached. For other ids a set wins over a permission of the same
    // name.
    if (id == "default") {
      members = &manifest->second.default_set;
    } else if (auto set = manifest->second.permission_sets.find(id); set != manifest->second.permission_sets.end()) {
      members = &set->second;
    }
    if (members) {
      for (const std::string& member : *members) {
        // A member without a colon belongs to the same plugin; one with a colon is taken as a full
        // reference and may lead into another plugin's manifest.
        const std::string qualified = member.find(':') == std::string::npos ? plugin + ":" + member : member;
        if (auto status = expand(qualified, out, depth + 1); !status) return status;
      }
      return fw::Status::success();
    }
    const auto permission = manifest->second.permissions.find(id);
    if (permission == manifest->second.permissions.end()) return fw::Status::failure("unknown permission " + reference);
    out.push_back({plugin, &permission->second});
    return fw::Status::success();
  }

 private:
  const std::map<std::string, PluginManifest>& manifests_;
};

// "core:window" serves "plugin:window|…"; other plugins keep their name.
std::string full_command_name(const std::string& plugin, const std::string& command) {
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test, and 5 is the length of "core:".
  const std::string shown = plugin.rfind("core:", 0) == 0 ? plugin.substr(5) : plugin;
  return "plugin:" + shown + "|" + command;
}

// Appends only patterns not yet present, keeping first-seen order, so capabilities that repeat a
// scope don't make the plugin's list grow.
void merge_scope(UrlScope& into, const UrlScope& from) {
  for (const auto& pattern : from.allow)
    if (std::find(into.allow.begin(), into.allow.end(), pattern) == into.allow.end()) into.allow.push_back(pattern);
  for (const auto& pattern : from.deny)
    if (std::find(into.deny.begin(), into.deny.end(), pattern) == into.deny.end()) into.deny.push_back(pattern);
}

// Adds one capability's entries to the table. On failure the entries already added stay there, so
// the caller must discard the table. The scope counter is passed by reference because its ids have
// to be unique across all capabilities.
fw::Status apply_capability(const QJsonObject& capability, const Resolver& resolver, PermissionTable& table,
                            uint32_t& next_scope) {
  const std::string where = "capability " + capability.value("identifier").toString().toStdString();
  auto windows = string_list(capability.value("windows"), where + " windows");
  if (!windows) return fw::Status::failure(windows.error());
  auto webviews = string_list(capability.value("webviews"), where + " webviews");
  if (!webviews) return fw::Status::failure(webviews.error());
  if (windows->empty() && webviews->empty()) return fw::Status::failure(where + " names no window");
  // An absent "local" means true: a capability reaches content from elsewhere only by setting it
  // to false.
  const bool local = capability.value("local").toBool(true);

  CommandGrant base;
  base.local_only = local;
  for (const auto& w : *windows) base.windows.emplace_back(w);
  for (const auto& w : *webviews) base.webviews.emplace_back(w);

  for (const QJsonValue& item : capability.value("permissions").toArray()) {
    std::string reference;
    std::optional<UrlScope> own_scope;
    if (item.isString()) {
      reference = item.toString().toStdString();
    } else if (item.isObject()) {
      const QJsonObject object = item.toObject();
      reference = object.value("identifier").toString().toStdString();
      auto scope = url_scope(object.value("allow").toArray(), object.value("deny").toArray(), where + " " + reference);
      if (!scope) return fw::Status::failure(scope.error());
      own_scope = std::move(*scope);
    } else {
      return fw::Status::failure(where + ": a permission is a text or an object");
    }

    std::vector<Resolved> resolved;
    if (auto status = resolver.expand(reference, resolved); !status)
      return fw::Status::failure(where + ": " + status.error());

    for (const Resolved& r : resolved) {
      const Permission& permission = *r.permission;
      auto manifest_scope = url_scope(permission.scope_allow, permission.scope_deny, r.plugin);
      if (!manifest_scope) return fw::Status::failure(manifest_scope.error());
      const bool manifest_has_scope = !manifest_scope->allow.empty() || !manifest_scope->deny.empty();

      // A permission without commands carries only a scope, which joins the plugin's global scope.
      // That scope is keyed by plugin alone, so it is shared by the windows of every capability.
      // Here the capability's own scope and the manifest's are both merged.
      if (permission.commands_allow.empty() && permission.commands_deny.empty()) {
        if (own_scope) merge_scope(table.global_scopes[r.plugin], *own_scope);
        if (manifest_has_scope) merge_scope(table.global_scopes[r.plugin], *manifest_scope);
        continue;
      }
      CommandGrant grant = base;
      // For a permission with commands, the capability's own scope takes the place of the
      // manifest's instead of adding to it. All commands of this permission share the one id;
      // without either scope the id stays unset.
      if (own_scope || manifest_has_scope) {
        grant.scope = next_scope++;
        table.command_scopes[*grant.scope] = own_scope ? *own_scope : *manifest_scope;
      }
      for (const auto& command : permission.commands_allow)
        table.granted[full_command_name(r.plugin, command)].push_back(grant);
      for (const auto& command : permission.commands_deny)
        table.denied[full_command_name(r.plugin, command)].push_back(grant);
    }
  }
  return fw::Status::success();
}

// Grants and denials go through this same test, so a local-only entry of either kind has no effect
// on foreign content.
bool entry_matches(const CommandGrant& grant, const std::string& window_label, bool own_content) {
  if (grant.local_only && !own_content) return false;
  for (const auto& pattern : grant.windows)
    if (pattern.matches(window_label)) return true;
  return false;
}

bool any_matches(const std::vector<CommandGrant>* entries, const std::string& label, bool own_content) {
  if (!entries) return false;
  for (const auto& grant : *entries)
    if (entry_matches(grant, label, own_content)) return true;
  return false;
}

// Failure ends the process through _Exit, which runs no destructors or exit handlers; callers can
// therefore rely on getting an object.
QJsonObject read_json_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "vyntra: cannot read %s\n", qPrintable(path));
    std::_Exit(101);
  }
  QJsonParseError parse_error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
  if (!document.isObject()) {
    std::fprintf(stderr, "vyntra: %s: %s\n", qPrintable(path), qPrintable(parse_error.errorString()));
    std::_Exit(101);
  }
  return document.object();
}

}  // namespace

GlobPattern::GlobPattern(std::string pattern) : text_(std::move(pattern)) {}

bool GlobPattern::matches(const std::string& value) const { return wildcard_match(text_, value); }

bool UrlScope::permits(const std::string& url) const { return scopes_permit({*this}, url); }

// An allow match doesn't end the search, because a later scope may still deny. With allow "a*" in
// one scope and deny "ab*" in the next, "ac" is permitted and "abc" is not. No scopes at all
// permit nothing.
bool scopes_permit(const std::vector<UrlScope>& scopes, const std::string& url) {
  bool allowed = false;
  for (const auto& scope : scopes) {
    for (const auto& pattern : scope.deny)
      if (wildcard_match(pattern, url)) return false;
    for (const auto& pattern : scope.allow)
      if (wildcard_match(pattern, url)) allowed = true;
  }
  return allowed;
}

std::string not_allowed_text(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

AccessDecision PermissionTable::check(const std::string& command, const std::string& window_label,
                                      bool own_content) const {
  AccessDecision decision;
  // Answered before the tables are consulted, so no deny entry can block this command, and its
  // scope list is empty.
  if (command == kChannelFetchCommand) {
    decision.allowed = true;
    return decision;
  }
  auto find = [](const auto& map, const std::string& key) -> const std::vector<CommandGrant>* {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  };
  // Denials come first, so one matching deny outweighs every grant. The decision starts out as not
  // allowed, and each early return relies on that.
  if (any_matches(find(denied, command), window_label, own_content)) return decision;
  const auto* entries = find(granted, command);
  if (!any_matches(entries, window_label, own_content)) return decision;

  decision.allowed = true;
  // Scopes are gathered only from entries that match this window and content, so a scope granted
  // to another window doesn't leak into the decision.
  for (const auto& grant : *entries) {
    if (!grant.scope || !entry_matches(grant, window_label, own_content)) continue;
    if (auto it = command_scopes.find(*grant.scope); it != command_scopes.end()) decision.scopes.push_back(it->second);
  }
  // Reaching this point means the command was found in granted, whose keys all have the form
  // "plugin:name|command". For "plugin:window|close", start is 7 and the plugin is "window".
  const size_t start = command.find(':') + 1;
  const std::string plugin = command.substr(start, command.find('|') - start);
  // Command names have lost the "core:" prefix but global scopes are stored under the full plugin
  // name, so both spellings are looked up.
  for (const std::string& key : {plugin, "core:" + plugin})
    if (auto it = global_scopes.find(key); it != global_scopes.end()) decision.scopes.push_back(it->second);
  return decision;
}

fw::Result<PermissionTable> resolve_permission_table(const std::vector<QJsonObject>& manifests,
                                                     const std::vector<QJsonObject>& capabilities) {
  PermissionTable table;
  for (const QJsonObject& json : manifests) {
    auto parsed = parse_manifest(json);
    if (!parsed) return error(parsed.error());
    // The error text reads the name from the JSON again, since the parsed one may already have
    // been moved from.
    if (!table.manifests.emplace(std::move(parsed->first), std::move(parsed->second)).second)
      return error("two manifests for plugin " + json.value("plugin").toString().toStdString());
  }
  // Created only once all manifests are in the map, so a capability may refer to any plugin
  // whatever the order of the files.
  const Resolver resolver(table.manifests);
  uint32_t next_scope = 1;
  for (const QJsonObject& capability : capabilities)
    if (auto status = apply_capability(capability, resolver, table, next_scope); !status) return error(status.error());
  return table;
}

PermissionTable build_permission_table() {
  // Has to run before the first ":/" path is opened, so that the resources are registered even
  // when this code is linked from a static library.
  init_permission_resources();
  const QString root = ":/vyntra/permissions/";
  std::vector<QJsonObject> manifests;
  for (const QString& name : QDir(root + "manifests").entryList({"*.json"}, QDir::Files, QDir::Name))
    manifests.push_back(read_json_resource(root + "manifests/" + name));
  // The main window's set first: its entries lead every command's list.
  const std::vector<QJsonObject> capabilities = {read_json_resource(root + "capabilities/main.json"),
                                                 read_json_resource(root + "capabilities/viewer.json")};
  auto table = resolve_permission_table(manifests, capabilities);
  if (!table) {
    std::fprintf(stderr, "vyntra: permission set: %s\n", table.error().c_str());
    std::_Exit(101);
  }
  return std::move(*table);
}

}  // namespace vyntra
