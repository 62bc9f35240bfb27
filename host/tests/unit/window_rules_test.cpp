#include <gtest/gtest.h>

#include "fake_framework.h"
#include "lib/window_rules.h"

namespace {

using fw::MouseButton;
using fw::MouseButtonState;
using fw::TrayIconEvent;
using Kind = fw::TrayIconEvent::Kind;

struct WindowRulesTest : ::testing::Test {
  fake::FakeApp app;
  fake::FakeWindow& main = app.add_window("main");
  WindowRulesTest() {
    app.ctx.config.product_name = "Vyntra";
    app.ctx.default_window_icon = fw::RgbaImage{1, 1, {1, 2, 3, 4}};
  }
};

TEST_F(WindowRulesTest, SetupBuildsTrayAndShowsMainUnlessHidden) {
  ASSERT_TRUE(vyntra::on_setup(app).ok());
  ASSERT_EQ(app.built_trays.size(), 1u);
  const auto& tray = app.built_trays[0];
  EXPECT_EQ(tray.id, "main");
  EXPECT_EQ(tray.tooltip, "Vyntra");
  EXPECT_FALSE(tray.menu_on_left_click);
  EXPECT_EQ(tray.icon, *app.ctx.default_window_icon);
  ASSERT_EQ(tray.menu.items.size(), 2u);
  EXPECT_EQ(tray.menu.items[0].id, "open");
  EXPECT_EQ(tray.menu.items[0].text, "Открыть Vyntra");
  EXPECT_EQ(tray.menu.items[1].id, "quit");
  EXPECT_EQ(tray.menu.items[1].text, "Выйти");
  EXPECT_TRUE(tray.menu.items[1].enabled);
  EXPECT_FALSE(tray.menu.items[1].accelerator.has_value());
  EXPECT_EQ(main.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST_F(WindowRulesTest, SetupWithHiddenLeavesMainHidden) {
  app.arguments = {"--foo", "--hidden"};
  ASSERT_TRUE(vyntra::on_setup(app).ok());
  EXPECT_EQ(app.built_trays.size(), 1u);
  EXPECT_TRUE(main.calls.empty());
}

TEST_F(WindowRulesTest, SetupFailuresAreReturned) {
  for (const char* step : {"menu_item", "menu", "tray"}) {
    fake::FakeApp failing;
    failing.ctx.default_window_icon = app.ctx.default_window_icon;
    failing.fail[step] = std::string("broken ") + step;
    auto status = vyntra::on_setup(failing);
    ASSERT_FALSE(status.ok()) << step;
    EXPECT_EQ(status.error(), std::string("broken ") + step);
  }
}

TEST(WindowRulesDeath, MissingIconIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fake::FakeApp app;
        (void)vyntra::on_setup(app);
      },
      "window icon");
}

TEST(WindowRules, StartedHiddenMatchesOnlyTheExactArgument) {
  struct Case {
    std::vector<std::string> args;
    bool hidden;
  } cases[] = {
      {{"--hidden"}, true}, {{"a", "--hidden", "b"}, true}, {{"--HIDDEN"}, false}, {{"--hidden=1"}, false},
      {{"-hidden"}, false}, {{" --hidden"}, false},         {{}, false},           {{"--hidden\xff"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(vyntra::started_hidden(c.args), c.hidden) << ::testing::PrintToString(c.args);
}

TEST_F(WindowRulesTest, ShowMainWindowRunsEveryStepDespiteFailures) {
  main.fail["show"] = "no";
  main.fail["unminimize"] = "no";
  vyntra::show_main_window(app);
  EXPECT_EQ(main.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  fake::FakeApp empty;
  vyntra::show_main_window(empty);  // no window "main": nothing happens
}

TEST_F(WindowRulesTest, TrayIconShowsOnlyOnLeftRelease) {
  fake::FakeTray tray("main");
  struct Case {
    TrayIconEvent event;
    bool shows;
  } cases[] = {
      {{Kind::Click, MouseButton::Left, MouseButtonState::Up}, true},
      {{Kind::Click, MouseButton::Left, MouseButtonState::Down}, false},
      {{Kind::Click, MouseButton::Right, MouseButtonState::Up}, false},
      {{Kind::Click, MouseButton::Middle, MouseButtonState::Up}, false},
      {{Kind::DoubleClick, MouseButton::Left, MouseButtonState::Up}, false},
      {{Kind::Enter, MouseButton::Left, MouseButtonState::Up}, false},
      {{Kind::Move, MouseButton::Left, MouseButtonState::Up}, false},
      {{Kind::Leave, MouseButton::Left, MouseButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    main.calls.clear();
    vyntra::on_tray_icon_event(app, tray, c.event);
    EXPECT_EQ(!main.calls.empty(), c.shows) << int(c.event.kind) << "/" << int(c.event.button);
  }
}

TEST_F(WindowRulesTest, MenuEvents) {
  vyntra::on_tray_menu_event(app, {"open"});
  EXPECT_EQ(main.calls.size(), 3u);
  main.calls.clear();
  vyntra::on_tray_menu_event(app, {"bogus"});
  vyntra::on_tray_menu_event(app, {"OPEN"});
  EXPECT_TRUE(main.calls.empty());
  EXPECT_TRUE(app.exit_requests.empty());
  vyntra::on_tray_menu_event(app, {"quit"});
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
}

TEST(WindowRulesDeath, QuitEndsTheProcessWhenTheLoopIsGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fake::FakeApp app;
        app.exit_fails = true;
        vyntra::on_tray_menu_event(app, {"quit"});
      },
      ::testing::ExitedWithCode(0), "exit request failed");
}

TEST_F(WindowRulesTest, CloseOfMainIsVetoedAndHidesOthersCloseNormally) {
  fw::WindowEvent close_main(fw::WindowEventKind::CloseRequested);
  vyntra::on_window_event(main, close_main);
  EXPECT_TRUE(close_main.close_prevented());
  EXPECT_EQ(main.calls, std::vector<std::string>{"hide"});

  auto& viewer = app.add_window("viewer-1700000000000");
  fw::WindowEvent close_viewer(fw::WindowEventKind::CloseRequested);
  vyntra::on_window_event(viewer, close_viewer);
  EXPECT_FALSE(close_viewer.close_prevented());
  EXPECT_TRUE(viewer.calls.empty());

  main.calls.clear();
  main.fail["hide"] = "cannot hide";
  fw::WindowEvent again(fw::WindowEventKind::CloseRequested);
  vyntra::on_window_event(main, again);
  EXPECT_TRUE(again.close_prevented());

  fw::WindowEvent focus(fw::WindowEventKind::Focused);
  main.calls.clear();
  vyntra::on_window_event(main, focus);
  EXPECT_TRUE(main.calls.empty());
}

TEST_F(WindowRulesTest, SecondInstanceShowsMainWhateverItsArguments) {
  vyntra::on_second_instance(app, {"--hidden"}, "/tmp");
  EXPECT_EQ(main.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

}  // namespace
