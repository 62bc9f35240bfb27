/*
 * Sends set_unread calls through the dispatcher to a fake app and checks what reaches the main
 * window's overlay and the tray's icon and tooltip. The fixture first gives both recognisable
 * earlier values, so a refused call can be told from one that changed something. These calls are
 * answered before the dispatcher returns, and the tests read the responder at once. The last test
 * needs no fixture and covers routing, where two commands answer later, from queued tasks.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "commands_images.h"
#include "fake_framework.h"
#include "lib/command_dispatcher.h"

namespace {

// Image bytes travel as JSON numbers from 0 to 255. The cast to uint8_t comes first because char
// may be signed: 0x89, the first byte of a PNG, has to become 137 and not -119.
QJsonArray as_array(const QByteArray& bytes) {
  QJsonArray array;
  for (char b : bytes) array.append(int(uint8_t(b)));
  return array;
}

struct SetUnreadTest : ::testing::Test {
  fake::FakeApp app;
  // Both pointers are owned by app's maps, so a test that clears app.trays or app.windows must not
  // use the matching pointer afterwards.
  fake::FakeTray* tray = nullptr;
  fake::FakeWindow* window = nullptr;
  // The program icon is 2 x 2, the decoded images 32 x 32 and the earlier one 1 x 1, so a mix-up
  // fails on size as well as on colour.
  fw::RgbaImage program_icon = cmdtest::rgba(2, 2, {1, 2, 3, 255});
  fw::RgbaImage red = cmdtest::rgba(32, 32, {255, 0, 0, 255});
  fw::RgbaImage green = cmdtest::rgba(32, 32, {0, 255, 0, 255});
  fw::RgbaImage earlier = cmdtest::rgba(1, 1, {9, 9, 9, 9});

  void SetUp() override {
    app.ctx.default_window_icon = program_icon;
    tray = &app.add_tray("main");
    window = &app.add_window("main");
    tray->icon = earlier;
    tray->tooltip = "earlier";
    window->overlay = earlier;
  }

  // The caller's label is "viewer-1", a window the app does not have, so the tests also show that
  // the command changes "main" and not the window that called.
  std::shared_ptr<fake::RecordingResponder> call(const QJsonObject& args, const std::string& name = "set_unread",
                                                 bool* handled = nullptr) {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto invoke = fake::make_call(name, args, responder, nullptr, "viewer-1");
    const bool h = vyntra::command_dispatcher(app, invoke);
    if (handled) *handled = h;
    return responder;
  }

  void expect_unchanged() {
    EXPECT_EQ(tray->icon, earlier);
    EXPECT_EQ(tray->tooltip, "earlier");
    EXPECT_EQ(window->overlay, earlier);
  }
};

// Undefined leaves the key out, while Null sends an explicit null, so both ways of giving no image
// can be tested.
QJsonObject with_images(QJsonValue count, QJsonValue tray, QJsonValue overlay) {
  QJsonObject o{{"count", count}};
  if (!tray.isUndefined()) o["tray"] = tray;
  if (!overlay.isUndefined()) o["overlay"] = overlay;
  return o;
}

TEST_F(SetUnreadTest, ZeroRestoresTheProgramIconWithoutDecoding) {
  // Bytes that are no image prove they are not decoded for a count of 0.
  for (const QJsonObject& args :
       {QJsonObject{{"count", 0}}, with_images(0, as_array("not an image"), as_array("nor this"))}) {
    auto r = call(args);
    EXPECT_TRUE(r->resolved);
    EXPECT_TRUE(r->value.isNull());
    EXPECT_EQ(tray->icon, program_icon);
    EXPECT_EQ(tray->tooltip, "Vyntra");
    EXPECT_EQ(window->overlay, std::nullopt);
  }
}

TEST_F(SetUnreadTest, CountWithImagesShowsThem) {
  auto r = call(with_images(3, as_array(cmdtest::png(32, 32, Qt::red)), as_array(cmdtest::png(32, 32, Qt::green))));
  ASSERT_TRUE(r->resolved) << r->value.toString().toStdString();
  EXPECT_EQ(tray->icon, red);
  EXPECT_EQ(tray->tooltip, "Vyntra — непрочитанных: 3");
  EXPECT_EQ(window->overlay, green);

  // 4294967295 is 2^32 - 1, the largest count accepted. Null images put the program icon back and
  // clear the overlay set by the call above.
  call(with_images(4294967295.0, QJsonValue::Null, QJsonValue::Null));
  EXPECT_EQ(tray->icon, program_icon);
  EXPECT_EQ(tray->tooltip, "Vyntra — непрочитанных: 4294967295");
  EXPECT_EQ(window->overlay, std::nullopt);

  call(QJsonObject{{"count", 12}, {"unknown", "ignored"}});
  EXPECT_EQ(tray->tooltip, "Vyntra — непрочитанных: 12");
}

TEST_F(SetUnreadTest, BadArgumentsChangeNothing) {
  // One below the range, one above it, a fraction, a text, a null and a count left out.
  const QJsonValue bad_counts[] = {-1, 4294967296.0, 2.5, "3", QJsonValue::Null, QJsonValue::Undefined};
  for (const QJsonValue& count : bad_counts) {
    QJsonObject args;
    if (!count.isUndefined()) args["count"] = count;
    auto r = call(args);
    EXPECT_FALSE(r->resolved);
    EXPECT_NE(r->value.toString().indexOf("`count`"), -1) << r->value.toString().toStdString();
  }
  auto as_text = call(with_images(3, "iVBORw0KGgo=", QJsonValue::Undefined));
  EXPECT_FALSE(as_text->resolved);
  EXPECT_NE(as_text->value.toString().indexOf("`tray`"), -1);
  // 300 does not fit in a byte. The tray keeps its earlier state here, so the overlay's numbers
  // are checked before the tray is touched.
  auto bad_overlay = call(with_images(3, QJsonValue::Undefined, QJsonArray{1, 300}));
  EXPECT_FALSE(bad_overlay->resolved);
  expect_unchanged();
}

TEST_F(SetUnreadTest, UndecodableImagesChangeNothing) {
  // A PNG's signature and header chunk take 8 + 25 = 33 bytes, so the 40 bytes kept below have a
  // valid header but no pixels.
  const QByteArray good = cmdtest::png(32, 32, Qt::red);
  for (const QJsonObject& args : {with_images(5, as_array("no image"), as_array(good)),
                                  with_images(5, as_array(good.left(40)), QJsonValue::Null)}) {
    auto r = call(args);
    EXPECT_FALSE(r->resolved);
    EXPECT_TRUE(r->value.isString());
    EXPECT_FALSE(r->value.toString().isEmpty());
    expect_unchanged();
  }
}

// The overlay is decoded only after the tray has its new icon and tooltip, and a failure there
// does not undo them.
TEST_F(SetUnreadTest, UndecodableOverlayIsRefusedAfterTheTrayChanged) {
  auto r = call(with_images(5, as_array(cmdtest::png(32, 32, Qt::red)), as_array("no image")));
  EXPECT_FALSE(r->resolved);
  EXPECT_FALSE(r->value.toString().isEmpty());
  EXPECT_EQ(tray->icon, red);
  EXPECT_EQ(tray->tooltip, "Vyntra — непрочитанных: 5");
  EXPECT_EQ(window->overlay, earlier);
}

TEST_F(SetUnreadTest, MissingProgramIconIsRefused) {
  app.ctx.default_window_icon.reset();
  auto r = call(QJsonObject{{"count", 0}});
  EXPECT_FALSE(r->resolved);
  EXPECT_EQ(r->value.toString(), "no icon");
  expect_unchanged();
}

TEST_F(SetUnreadTest, SetterFailuresAnswerWithTheirText) {
  // The icon is set before the tooltip and a failure ends the call, which is why the tooltip stays
  // as it was.
  tray->fail["set_icon"] = "tray gone";
  auto r = call(QJsonObject{{"count", 2}});
  EXPECT_EQ(r->value.toString(), "tray gone");
  EXPECT_EQ(tray->tooltip, "earlier");
  tray->fail.clear();

  window->fail["set_overlay_icon"] = "no taskbar";
  r = call(QJsonObject{{"count", 2}});
  EXPECT_FALSE(r->resolved);
  EXPECT_EQ(r->value.toString(), "no taskbar");
  EXPECT_EQ(r->answers, 1);
}

TEST_F(SetUnreadTest, MissingTrayOrWindowIsSkipped) {
  app.trays.clear();
  app.ctx.default_window_icon.reset();  // not needed without a tray
  auto r = call(with_images(1, QJsonValue::Null, as_array(cmdtest::png(32, 32, Qt::green))));
  EXPECT_TRUE(r->resolved);
  EXPECT_EQ(window->overlay, green);
  // With no window left the overlay bytes are not decoded, so even bytes that are no image
  // resolve.
  app.windows.clear();
  EXPECT_TRUE(call(with_images(1, QJsonValue::Null, as_array("skipped, so not decoded")))->resolved);
}

TEST(CommandDispatcher, RoutesOnlyTheThreeExactNames) {
  fake::FakeApp app;
  auto responder = std::make_shared<fake::RecordingResponder>();
  for (const char* name :
       {"SET_UNREAD", "Set_unread", "set_unread ", "copyImage", "download", "plugin:x|set_unread", ""}) {
    auto call = fake::make_call(name, QJsonObject{{"count", 0}}, responder);
    EXPECT_FALSE(vyntra::command_dispatcher(app, call)) << name;
  }
  // The refused calls share one responder, so a single count shows that a false return leaves the
  // call unanswered.
  EXPECT_EQ(responder->answers, 0);
  EXPECT_TRUE(app.spawned.empty());

  // The asynchronous two become tasks and answer from inside them.
  auto copy = std::make_shared<fake::RecordingResponder>();
  auto copy_call = fake::make_call("copy_image", QJsonObject{}, copy);
  EXPECT_TRUE(vyntra::command_dispatcher(app, copy_call));
  auto download = std::make_shared<fake::RecordingResponder>();
  // The wrong type of url does not stop the routing; it is reported when the task runs.
  auto download_call = fake::make_call("download_file", QJsonObject{{"url", 1}}, download);
  EXPECT_TRUE(vyntra::command_dispatcher(app, download_call));
  EXPECT_EQ(app.spawned.size(), 2u);
  EXPECT_EQ(copy->answers + download->answers, 0);
  app.run_spawned();
  EXPECT_EQ(copy->value.toString(), "expected image bytes");
  EXPECT_EQ(download->value.toString(), "invalid argument `url`: expected a string, got a number");
  EXPECT_EQ(copy->answers, 1);
  EXPECT_EQ(download->answers, 1);
}

}  // namespace
