/*
 * Compares the permission table from build_permission_table with a hand-written list of grants,
 * then checks what it decides for a command, window label and origin. Those tests share one
 * read-only table through table(). PermissionResolution instead resolves small JSON manifests and
 * capabilities of its own, so that nested sets, scopes, denials and errors show up separately. URL
 * scopes and glob patterns are tried both through a decision of the table and directly.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <set>
#include <sstream>

#include "config/permissions.h"

namespace {

using vyntra::PermissionTable;

// Both stands for two separate grants, "main" and then "viewer-*", not for one pattern that covers
// them.
enum class To { Both, Main, Viewer };

// A plugin may take several rows when its commands go to different windows, as credentials does,
// but a command may appear only once per plugin.
struct Expected {
  std::string plugin;
  To windows;
  std::string commands;  // space-separated
};

// The grants the two capability sets resolve to.
const std::vector<Expected> kExpected = {
    {"app", To::Both,
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
     "framework_version"},
    {"autostart", To::Main, "disable enable is_enabled"},
    {"clipboard-manager", To::Main, "read_text write_text"},
    // The session token store: every window reads it, only main changes it.
    {"credentials", To::Both, "read"},
    {"credentials", To::Main, "remove write"},
    {"dialog", To::Both, "save"},
    {"event", To::Both, "emit emit_to listen unlisten"},
    {"fs", To::Both, "open write write_file"},
    {"image", To::Both, "from_bytes from_path new rgba size"},
    {"menu", To::Both,
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp "
     "set_checked set_enabled set_icon set_text text"},
    {"notification", To::Main,
     "batch cancel check_permissions create_channel delete_channel get_active get_pending is_permission_granted "
     "list_channels notify permission_state register_action_types register_listener remove_active remove_listener "
     "request_permission show"},
    {"path", To::Both,
     "basename dirname extname is_absolute join normalize resolve resolve_directory resolve_external_bin"},
    {"process", To::Main, "restart"},
    {"resources", To::Both, "close"},
    {"tray", To::Both,
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_templated set_icon_with_as_template set_menu "
     "set_native_icon set_show_menu_on_left_click set_show_menu_on_right_click set_temp_dir_path set_title "
     "set_tooltip set_visible show_menu"},
    {"updater", To::Main, "check download download_and_install install"},
    {"webview", To::Main, "create_webview_window"},
    {"webview", To::Both, "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", To::Both,
     "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
     "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
     "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible monitor_from_point "
     "outer_position outer_size primary_monitor scale_factor scene_identifier set_focus set_theme theme title"},
    {"window", To::Viewer, "close"},
    {"window", To::Main, "request_user_attention set_title show unminimize"},
};

// Splits on whitespace, so the long lists above may run over several adjacent literals as long as
// each piece but the last ends in a space. Without it the last name of one piece would fuse with
// the first of the next.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Reduces the grants of one command to their window patterns, in entry order and with repeats
// kept. On the way it checks the shape the built-in grants share: one window pattern each, no
// webview patterns, local content only.
std::vector<std::string> patterns_of(const std::vector<vyntra::CommandGrant>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    EXPECT_EQ(e.windows.size(), 1u);
    EXPECT_TRUE(e.webviews.empty());
    EXPECT_TRUE(e.local_only);
    out.push_back(e.windows.front().text());
  }
  return out;
}

// Built on the first call and then reused. Tests get a const reference, so one test cannot change
// what the next one sees.
const PermissionTable& table() {
  static const PermissionTable t = vyntra::build_permission_table();
  return t;
}

TEST(PermissionTable, ResolvesExactlyTheGrantedCommands) {
  const auto& t = table();
  std::map<std::string, std::vector<std::string>> expected;
  for (const auto& group : kExpected) {
    for (const auto& command : words(group.commands)) {
      // For example "app" and "version" give "plugin:app|version", the key form used in granted.
      const std::string name = "plugin:" + group.plugin + "|" + command;
      // A name listed twice would otherwise overwrite its earlier row and hide a mistake in the
      // list.
      ASSERT_FALSE(expected.count(name)) << name;
      // The lists are later compared element by element, so "main" has to come before "viewer-*".
      if (group.windows == To::Both) expected[name] = {"main", "viewer-*"};
      if (group.windows == To::Main) expected[name] = {"main"};
      if (group.windows == To::Viewer) expected[name] = {"viewer-*"};
    }
  }
  // Both opener commands are granted to main twice, and patterns_of keeps repeats, hence the
  // doubled pattern. For open_url the two grants differ in their scope.
  expected["plugin:opener|open_url"] = {"main", "main"};
  expected["plugin:opener|reveal_item_in_dir"] = {"main", "main"};
  // The rows above give 139 names: 104 for both windows, 34 for main and 1 for viewers. The two
  // opener commands make it 141.
  ASSERT_EQ(expected.size(), 138u + 3u);

  std::map<std::string, std::vector<std::string>> actual;
  for (const auto& [name, entries] : t.granted) actual[name] = patterns_of(entries);
  // This direction finds grants that are missing or go to the wrong windows. A missing one is
  // reported and skipped, so a single run lists all the differences.
  for (const auto& [name, patterns] : expected) {
    const auto it = actual.find(name);
    if (it == actual.end()) {
      ADD_FAILURE() << name << " is not granted";
      continue;
    }
    EXPECT_EQ(it->second, patterns) << name;
  }
  // The other direction: a command granted without being in the list fails too, so a new grant has
  // to be added there on purpose.
  for (const auto& [name, patterns] : actual) EXPECT_TRUE(expected.count(name)) << name << " is granted as well";

  int both = 0, main_only = 0, viewer_only = 0;
  for (const auto& [name, patterns] : actual) {
    // The set folds the opener's "main", "main" into one pattern, so those commands count as main
    // only. Two distinct patterns mean both kinds of window.
    const std::set<std::string> distinct(patterns.begin(), patterns.end());
    if (distinct.size() == 2)
      ++both;
    else if (distinct.count("main"))
      ++main_only;
    else
      ++viewer_only;
  }
  EXPECT_EQ(both, 103 + 1);
  EXPECT_EQ(main_only, 34 + 2);
  EXPECT_EQ(viewer_only, 1);
  EXPECT_TRUE(t.denied.empty());
}

TEST(PermissionTable, OpenerScopesAndManifests) {
  const auto& t = table();
  // One grant carries no scope and the other points to scope 1, the key looked up in
  // command_scopes below. The order matters, as the entries are read by index.
  const auto& open_url = t.granted.at("plugin:opener|open_url");
  ASSERT_EQ(open_url.size(), 2u);
  EXPECT_FALSE(open_url[0].scope.has_value());
  EXPECT_EQ(open_url[1].scope, std::optional<uint32_t>(1));
  // Apart from open_url, no command has a scope attached to its grants.
  for (const auto& [name, entries] : t.granted) {
    if (name == "plugin:opener|open_url") continue;
    for (const auto& e : entries) EXPECT_FALSE(e.scope.has_value()) << name;
  }

  ASSERT_EQ(t.command_scopes.size(), 1u);
  EXPECT_EQ(t.command_scopes.at(1).allow, (std::vector<std::string>{"https://*", "http://*"}));
  EXPECT_TRUE(t.command_scopes.at(1).deny.empty());
  // Global scopes are keyed by plugin name, while command scopes are keyed by number.
  ASSERT_EQ(t.global_scopes.size(), 1u);
  EXPECT_EQ(t.global_scopes.at("opener").allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));

  std::vector<std::string> plugins;
  // The names are compared as a sequence, so the order in which manifests is walked counts as well
  // as its contents.
  for (const auto& [name, manifest] : t.manifests) plugins.push_back(name);
  EXPECT_EQ(plugins,
            words("autostart clipboard-manager core core:app core:event core:image core:menu core:path "
                  "core:resources core:tray core:webview core:window credentials dialog fs notification opener process "
                  "updater"));
  EXPECT_TRUE(t.manifests.at("core").permissions.empty());
  for (const auto& [name, manifest] : t.manifests) {
    if (name == "fs") continue;
    EXPECT_TRUE(manifest.permission_sets.empty()) << name;
  }
  EXPECT_FALSE(t.manifests.at("fs").permission_sets.empty());
}

TEST(PermissionTable, ChecksWindowLabelAndOrigin) {
  const auto& t = table();
  // With own_content false the call comes from a foreign origin, whatever the window label says.
  struct Case {
    std::string command, label;
    bool own_content, allowed;
  };
  // A label has to match its pattern as a whole: "viewer" lacks the hyphen of "viewer-*", and
  // "main2" and "xmain" only contain "main". Commands outside the list are refused even to main.
  // The last row is the exception: the channel fetch is allowed without an entry in granted, from
  // a label no pattern matches and from a foreign origin.
  const Case cases[] = {
      {"plugin:window|set_title", "main", true, true},
      {"plugin:window|set_title", "viewer-1718000000000", true, false},
      {"plugin:window|close", "viewer-1718000000000", true, true},
      {"plugin:window|close", "main", true, false},
      {"plugin:window|set_focus", "viewer-1718000000000", true, true},
      {"plugin:dialog|save", "viewer-1", true, true},
      {"plugin:fs|write_file", "viewer-1", true, true},
      {"plugin:fs|read_file", "main", true, false},
      {"plugin:dialog|message", "main", true, false},
      {"plugin:dialog|open", "main", true, false},
      {"plugin:opener|open_path", "main", true, false},
      {"plugin:process|exit", "main", true, false},
      {"plugin:clipboard-manager|read_image", "main", true, false},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:window|title", "viewer", true, false},
      {"plugin:window|title", "main2", true, false},
      {"plugin:window|title", "xmain", true, false},
      {"plugin:window|title", "main", false, false},
      {"plugin:window|set_title", "main", false, false},
      {"plugin:nosuch|thing", "main", true, false},
      {"copy_image", "viewer-1", true, false},  // the application's own commands are not granted here
      {"plugin:__channel__|fetch", "viewer", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.check(c.command, c.label, c.own_content).allowed, c.allowed)
        << c.command << " from " << c.label << (c.own_content ? "" : " (foreign)");

  EXPECT_EQ(vyntra::not_allowed_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

// The decision hands back the scopes but does not judge the URL itself. The caller does that by
// passing them to scopes_permit.
TEST(PermissionTable, OpenUrlScopes) {
  const auto decision = table().check("plugin:opener|open_url", "main", true);
  ASSERT_TRUE(decision.allowed);
  ASSERT_EQ(decision.scopes.size(), 2u);  // command scope 1, then the plugin's global scope
  EXPECT_EQ(decision.scopes[0].allow.front(), "https://*");
  EXPECT_EQ(decision.scopes[1].allow.front(), "mailto:*");

  const std::pair<std::string, bool> urls[] = {
      {"https://example.org/a?b#c", true}, {"http://localhost:8443/x", true}, {"mailto:someone@example.org", true},
      {"tel:+79990001122", true},          {"file:///etc/passwd", false},     {"javascript:alert(1)", false},
      {"ftp://example.org/", false},       {" https://example.org", false},   {"", false},
  };
  for (const auto& [url, allowed] : urls) EXPECT_EQ(vyntra::scopes_permit(decision.scopes, url), allowed) << url;
  // The opener is granted to main alone, so a viewer is turned away before scopes matter.
  EXPECT_FALSE(table().check("plugin:opener|open_url", "viewer-1", true).allowed);
}

TEST(UrlScope, WildcardsAndDeny) {
  // The first list allows, the second denies.
  const vyntra::UrlScope scope{{"https://*.example.org/*", "tel:*"}, {"https://bad.example.org/*"}};
  EXPECT_TRUE(scope.permits("https://a.example.org/x"));
  // "*" also runs across dots: here the first one takes "a.b" and the last one matches nothing.
  EXPECT_TRUE(scope.permits("https://a.b.example.org/"));
  // The dot before "example" is literal, so the bare domain does not match.
  EXPECT_FALSE(scope.permits("https://example.org/x"));
  // This URL matches the allow list too, and the deny list wins.
  EXPECT_FALSE(scope.permits("https://bad.example.org/x"));
  EXPECT_TRUE(scope.permits("tel:"));
  // An empty scope permits nothing rather than everything.
  EXPECT_FALSE(vyntra::UrlScope{}.permits("https://x"));
  // A deny in one scope wins over an allow in another.
  EXPECT_FALSE(vyntra::scopes_permit({vyntra::UrlScope{{"*"}, {}}, vyntra::UrlScope{{}, {"file:*"}}}, "file:///x"));

  const vyntra::GlobPattern viewer("viewer-*");
  EXPECT_TRUE(viewer.matches("viewer-"));
  EXPECT_TRUE(viewer.matches("viewer-1718000000000"));
  EXPECT_FALSE(viewer.matches("viewer"));
  EXPECT_FALSE(viewer.matches("Viewer-1"));
  // The first "b" need not be the one that ends the match: "*" takes "X" and then "YbZ". The next
  // line has no closing "c", and a pattern must use up the whole text.
  EXPECT_TRUE(vyntra::GlobPattern("a*b*c").matches("aXbYbZc"));
  EXPECT_FALSE(vyntra::GlobPattern("a*b*c").matches("aXbYbZ"));
}

// Text that does not parse becomes an empty object, so a slip in a literal below shows up as
// missing entries and not as a parse error.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(PermissionResolution, SetsScopesDenialsAndErrors) {
  // The demo manifest defines neither allow-a nor allow-b under "permissions"; they follow from
  // its "commands". The set "nested" reaches "both" within its own plugin and allow-c in the other
  // one, which covers both kinds of reference.
  const std::vector<QJsonObject> manifests = {
      json(R"({"plugin":"demo","default":["allow-a","urls"],"commands":["a","b"],
               "permissions":{"urls":{"scope":{"allow":[{"url":"x:*"}]}}},
               "sets":{"both":["allow-a","allow-b"],"nested":["both","other:allow-c"]}})"),
      json(R"({"plugin":"other","default":[],"commands":["c"]})"),
  };
  // Capability "one" grants command c through demo:nested and also denies it with other:deny-c, so
  // the check on c below meets a grant and a denial together.
  auto table = vyntra::resolve_permission_table(
      manifests, {json(R"({"identifier":"one","windows":["w1"],"permissions":["demo:default","demo:nested",
                           {"identifier":"demo:allow-b","allow":[{"url":"y:*"}]},"other:deny-c"]})"),
                  json(R"({"identifier":"two","windows":["w2"],"local":false,"permissions":["demo:allow-a"]})")});
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->granted.at("plugin:demo|a").size(), 3u);  // default, nested set, second capability
  ASSERT_EQ(table->granted.at("plugin:demo|b").size(), 2u);
  // Entry 0 comes from the nested set and has no scope of its own in the capability. Entry 1 is
  // the grant written with "y:*", and as the first command scope it gets number 1. The "urls"
  // permission names no command, so its "x:*" goes to the plugin's global scope instead.
  EXPECT_EQ(table->granted.at("plugin:demo|b")[1].scope, std::optional<uint32_t>(1));
  EXPECT_EQ(table->command_scopes.at(1).allow, std::vector<std::string>{"y:*"});
  EXPECT_EQ(table->global_scopes.at("demo").allow, std::vector<std::string>{"x:*"});
  // A denial wins over a grant of the same command.
  EXPECT_FALSE(table->check("plugin:other|c", "w1", true).allowed);
  // A capability for remote content admits a foreign origin.
  EXPECT_TRUE(table->check("plugin:demo|a", "w2", false).allowed);
  // Command b is granted only by capability "one", which does not set "local" to false, so a
  // foreign origin is refused.
  EXPECT_FALSE(table->check("plugin:demo|b", "w1", false).allowed);

  // Each capability is paired with a fragment its error has to contain, so the wording around the
  // fragment may change freely.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"windows":["w"],"permissions":["demo:allow-zzz"]})", "unknown permission demo:allow-zzz"},
      {R"({"windows":["w"],"permissions":["nope:default"]})", "unknown plugin"},
      {R"({"windows":["w"],"permissions":["allow-a"]})", "malformed permission reference"},
      {R"({"windows":[],"permissions":[]})", "names no window"},
      {R"({"windows":["w"],"permissions":[{"identifier":"demo:allow-a","allow":[{"path":"/x"}]}]})", "url"},
  };
  for (const auto& [capability, message] : bad) {
    auto result = vyntra::resolve_permission_table(manifests, {json(capability)});
    ASSERT_FALSE(result) << capability;
    EXPECT_NE(result.error().find(message), std::string::npos) << result.error();
  }
  // The default set contains "loop" and "loop" contains the default set. Resolution has to end
  // with an error instead of following the circle.
  auto looping =
      vyntra::resolve_permission_table({json(R"({"plugin":"p","default":["loop"],"sets":{"loop":["default"]}})")},
                                       {json(R"({"windows":["w"],"permissions":["p:default"]})")});
  EXPECT_FALSE(looping);
}

}  // namespace
