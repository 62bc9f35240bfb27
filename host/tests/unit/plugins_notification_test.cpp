#include <gtest/gtest.h>

#include "framework/plugins/notification/markup.h"
#include "framework/plugins/plugins.h"
#include "plugins_test_support.h"

namespace {

TEST(PluginsNotificationMarkup, EscapesEveryMarkupCharacter) {
  const struct {
    QString in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a & b", "a &amp; b"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"say \"hi\" it's", "say &quot;hi&quot; it&apos;s"},
      {"&amp; already", "&amp;amp; already"},
      {"<a href='x'>Привет</a>", "&lt;a href=&apos;x&apos;&gt;Привет&lt;/a&gt;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::plugins::escape_markup(c.in), c.out) << c.in.toStdString();
}

TEST(PluginsNotificationMarkup, BodyIsEscapedOnlyForAServiceThatRendersMarkup) {
  const QString body = "<i>5 < 6</i> & more";
  EXPECT_EQ(fw::plugins::notification_body(body, {"actions", "body", "body-markup"}),
            "&lt;i&gt;5 &lt; 6&lt;/i&gt; &amp; more");
  // A service without markup shows the text as it stands; escaping would show the entities.
  EXPECT_EQ(fw::plugins::notification_body(body, {"actions", "body"}), body);
}

TEST(PluginsNotification, PermissionQueriesAnswerGranted) {
  fake::FakeApp app;
  auto plugin = fw::plugins::make_notification_plugin({});
  EXPECT_EQ(plugin->name(), "notification");

  auto granted = plugins_test::call(*plugin, app, "is_permission_granted", QJsonObject());
  ASSERT_TRUE(granted.handled);
  EXPECT_TRUE(granted.responder->resolved);
  EXPECT_EQ(granted.responder->value, QJsonValue(true));

  for (const char* command : {"request_permission", "permission_state"}) {
    auto answer = plugins_test::call(*plugin, app, command, QJsonObject());
    ASSERT_TRUE(answer.handled) << command;
    EXPECT_EQ(answer.responder->value, QJsonValue("granted")) << command;
  }
  EXPECT_FALSE(plugins_test::call(*plugin, app, "register_action_types", QJsonObject()).handled);
}

}  // namespace
