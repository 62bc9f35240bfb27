/*
 * Calls the clipboard plugin and compares its results with Qt's own clipboard, so reading and
 * writing are each checked against a second source.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "framework/plugins/plugins.h"
#include "plugins_test_support.h"

namespace {

TEST(PluginsClipboard, WritesAndReadsTextAndReadsNullWhenThereIsNone) {
  fake::FakeApp app;
  auto plugin = fw::plugins::make_clipboard_manager_plugin({});
  EXPECT_EQ(plugin->name(), "clipboard-manager");

  // The clipboard is shared by the whole process, so text left by another test has to go first.
  QGuiApplication::clipboard()->clear();
  auto empty = plugins_test::call(*plugin, app, "read_text", QJsonObject());
  ASSERT_TRUE(empty.handled);
  EXPECT_TRUE(empty.responder->resolved);
  EXPECT_EQ(empty.responder->value, QJsonValue(QJsonValue::Null));

  auto write = plugins_test::call(*plugin, app, "write_text", QJsonObject{{"text", "Привет, <мир> & 🙂"}});
  EXPECT_TRUE(write.responder->resolved);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Привет, <мир> & 🙂");

  auto read = plugins_test::call(*plugin, app, "read_text", QJsonObject());
  EXPECT_EQ(read.responder->value, QJsonValue("Привет, <мир> & 🙂"));

  // A number is not accepted as text, and the refused write leaves the previous contents in place.
  auto bad = plugins_test::call(*plugin, app, "write_text", QJsonObject{{"text", 5}});
  EXPECT_FALSE(bad.responder->resolved);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Привет, <мир> & 🙂");
  EXPECT_FALSE(plugins_test::call(*plugin, app, "read_image", QJsonObject()).handled);
}

}  // namespace
