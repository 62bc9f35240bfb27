/*
 * Pins down how the program starts. run_steps is driven with a builder that logs its calls in
 * place of a real framework, so the order of the steps and the exit code can be compared as plain
 * data. The other tests call pieces of startup directly: the thread that builds the context, the
 * setup hook, the context record with its security policy, version parsing and the autostart
 * entry. Failures that must end the process run as death tests, which expect exit code 101 and a
 * message on stderr.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>

#include "build_settings.h"
#include "config/app_context.h"
#include "fake_framework.h"
#include "framework/plugins/autostart/autostart_plugin.h"
#include "framework/qt/qt_app.h"
#include "lib/clipboard_image.h"
#include "lib/run.h"

namespace {

// Stands in for the framework's builder and notes calls instead of acting on them. The log belongs
// to the test and has to outlive the builder. The clipboard writer leaves no log entry; it is kept
// only when a test has pointed writer at a place for it.
struct RecordingBuilder : fw::Builder {
  std::vector<std::string>* log;
  fw::ClipboardImageWriter* writer = nullptr;
  explicit RecordingBuilder(std::vector<std::string>* l) : log(l) {}
  void plugin(fw::PluginDescriptor d) override { log->push_back("plugin " + d.name); }
  void invoke_handler(fw::CommandHandler) override { log->push_back("handler"); }
  void setup(fw::SetupHook) override { log->push_back("setup"); }
  void on_window_event(fw::WindowEventHook) override { log->push_back("window-event"); }
  void clipboard_image_writer(fw::ClipboardImageWriter w) override {
    if (writer) *writer = std::move(w);
  }
  fw::Result<std::unique_ptr<fw::Application>> build(std::unique_ptr<vyntra::AppContext> ctx) override {
    // A context lost on the way shows up as a different last entry in the log.
    log->push_back(ctx ? "build with context" : "build without context");
    struct Done : fw::Application {
      // An unusual number, so that getting it back from run_steps proves the application's own
      // exit code is passed on.
      int run() override { return 7; }
    };
    std::unique_ptr<fw::Application> app = std::make_unique<Done>();
    return app;
  }
};

TEST(Startup, RunTakesItsStepsInOrder) {
  std::vector<std::string> log;
  vyntra::RunSteps steps;
  steps.setup_webview_proxy = [&] { log.push_back("proxy"); };
  steps.make_builder = [&] {
    log.push_back("builder");
    return std::make_unique<RecordingBuilder>(&log);
  };
  steps.assets = [&] {
    log.push_back("assets");
    return vyntra::EmbeddedAssetTable{};
  };
  EXPECT_EQ(vyntra::run_steps(steps), 7);
  // The whole log is compared, so a step that is added, dropped or moved fails the test. The proxy
  // step has to come before the builder exists, and the assets are fetched after the hooks are
  // registered but before build.
  EXPECT_EQ(log,
            (std::vector<std::string>{"proxy", "builder", "plugin single-instance", "plugin autostart", "plugin opener",
                                      "plugin notification", "plugin updater", "plugin process",
                                      "plugin clipboard-manager", "plugin dialog", "plugin fs", "plugin credentials",
                                      "handler", "setup", "window-event", "assets", "build with context"}));
}

TEST(Startup, HandsTheFrameworkTheClipboardImageWriter) {
  std::vector<std::string> log;
  fw::ClipboardImageWriter writer;
  vyntra::RunSteps steps;
  steps.setup_webview_proxy = [] {};
  steps.make_builder = [&] {
    auto builder = std::make_unique<RecordingBuilder>(&log);
    // Without this the override drops the writer. The target is a local of the test, so it is
    // still there after run_steps has used up the builder.
    builder->writer = &writer;
    return builder;
  };
  steps.assets = [] { return vyntra::EmbeddedAssetTable{}; };
  ASSERT_EQ(vyntra::run_steps(steps), 7);
  using WriterFn = fw::Status (*)(QImage);
  // target gives a pointer only when the stored callable has exactly this type. A lambda wrapped
  // round the function would give null, and the assertion below stops the test before the pointer
  // is followed.
  const WriterFn* registered = writer.target<WriterFn>();
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(*registered, &vyntra::write_image_to_clipboard);
}

TEST(Startup, PluginSettings) {
  auto plugins = vyntra::plugin_descriptors();
  ASSERT_EQ(plugins.size(), 10u);
  // The indexes follow the registration order checked above: 1 is autostart, 2 is opener, and the
  // plugins from 3 on must come without settings.
  EXPECT_EQ(plugins[1].settings, (QJsonObject{{"args", QJsonArray{"--hidden"}}}));
  EXPECT_EQ(plugins[2].settings.value("openLinks"), QJsonValue(true));
  for (size_t i = 3; i < plugins.size(); ++i) EXPECT_TRUE(plugins[i].settings.isEmpty()) << plugins[i].name;
}

TEST(StartupDeath, ContextThreadFailureIsFatalBeforeAnyWindow) {
  // In this style the child process runs the test binary anew up to the death statement instead of
  // going on from a bare fork, which matters when the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Takes the place of start_and_join_thread: it returns an error number and never runs the work,
  // so no context comes out. EAGAIN is what puts "Resource temporarily unavailable" at the end of
  // the expected message.
  auto failing = [](size_t, void* (*)(void*), void*, void**) { return EAGAIN; };
  EXPECT_EXIT(vyntra::build_context_thread({}, failing), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

TEST(StartupDeath, FailingSetupHookIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fake::FakeApp app;
  EXPECT_EXIT(fw::qt::run_setup_hook([](fw::App&) { return fw::Status::failure("no tray today"); }, app),
              ::testing::ExitedWithCode(101), "failed to setup app: no tray today");
}

TEST(Startup, ContextThreadHasTheLargeStack) {
  size_t seen = 0;
  // Notes the stack size and passes the call on to the real starter, so the context is truly built
  // on that thread. The size expected below is 8 * 1024 * 1024 = 8,388,608 bytes.
  auto recording = [&](size_t stack, void* (*work)(void*), void* arg, void** result) {
    seen = stack;
    return vyntra::start_and_join_thread(stack, work, arg, result);
  };
  auto ctx = vyntra::build_context_thread({}, recording);
  EXPECT_EQ(seen, 8'388'608u);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->config.identifier, "ru.tamiska.vyntra");
}

TEST(AppContext, Record) {
  auto ctx = vyntra::build_app_context({});
  // c, and w further down, refer into ctx, which therefore has to live to the end of the test.
  const auto& c = ctx->config;
  EXPECT_EQ(c.product_name, "Vyntra");
  EXPECT_EQ(c.main_binary_name, "vyntra");
  EXPECT_EQ(c.version, "0.23.0");
  EXPECT_EQ(ctx->package.version.to_string(), "0.23.0");
  EXPECT_EQ(ctx->package.version.major, 0u);
  EXPECT_EQ(ctx->package.version.minor, 23u);
  EXPECT_TRUE(ctx->package.version.pre.empty());
  EXPECT_EQ(ctx->package.description, "Vyntra desktop client");
  EXPECT_EQ(ctx->package.package_name, "vyntra");
  EXPECT_EQ(c.dev_url.toString(), "http://localhost:1420/");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vyntra");
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 720);
  EXPECT_EQ(w.min_width, 760);
  EXPECT_EQ(w.min_height, 500);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_TRUE(w.resizable);
  ASSERT_TRUE(ctx->default_window_icon);
}

TEST(AppContext, ContentSecurityPolicyText) {
  // A release build admits the GIF provider's domain and its subdomains on the default port; a
  // development build also on the dev service's port, where the dev service serves the pictures.
  struct Case {
    const char* service;
    const char* images;
  };
  // localhost.example.com merely begins with localhost, so it counts as a release host and its
  // port adds nothing. For localhost:9443 both picture sources appear a second time with :9443.
  const Case cases[] = {
      {"chat.example.com", "https://gifs.example https://*.gifs.example"},
      {"chat.example.com:8443", "https://gifs.example https://*.gifs.example"},
      {"localhost.example.com:8443", "https://gifs.example https://*.gifs.example"},
      {"localhost:9443",
       "https://gifs.example https://*.gifs.example https://gifs.example:9443 https://*.gifs.example:9443"},
  };
  for (const auto& c : cases) {
    const std::string s = c.service, m = "media.example:7880";
    EXPECT_EQ(vyntra::content_security_policy(s, m, "gifs.example"),
              "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://" + s + " wss://" + s +
                  " https://" + m + " wss://" + m + "; img-src 'self' data: blob: " + c.images +
                  "; media-src 'self' blob: mediastream:; style-src 'self' 'unsafe-inline'; script-src 'self' "
                  "'wasm-unsafe-eval'; worker-src 'self' blob:")
        << c.service;
  }
  // Called without arguments, the policy must be the one for the three hosts in the build
  // settings.
  EXPECT_EQ(vyntra::content_security_policy(),
            vyntra::content_security_policy(vyntra::build::kServiceHost, vyntra::build::kMediaHost,
                                            vyntra::build::kGifDomain));
}

TEST(AppContext, DevelopmentPort) {
  // A port comes back only when the host is exactly localhost and digits alone follow the colon.
  // For 84x3 the answer is empty, not the 84 a lenient number parser would stop at.
  const std::pair<const char*, const char*> cases[] = {
      {"localhost:8443", "8443"},
      {"localhost", ""},
      {"localhost:", ""},
      {"localhost:84x3", ""},
      {"chat.example.com:8443", ""},
      {"localhost.example.com:8443", ""},
  };
  for (const auto& [host, port] : cases) EXPECT_EQ(vyntra::development_port(host), port) << host;
}

TEST(AppContext, UpdaterSettingsJsonInKeyOrder) {
  // QJsonObject sorts keys; the order lives in the JSON text we write.
  const std::string s = vyntra::build::kServiceHost;
  auto json = QJsonDocument(vyntra::updater_settings()).toJson(QJsonDocument::Compact).toStdString();
  EXPECT_EQ(json, "{\"endpoints\":[\"https://" + s + "/updates/windows.json\"],\"pubkey\":\"" +
                      vyntra::build::kUpdatePubkey + "\",\"windows\":{\"installMode\":\"passive\"}}");
}

TEST(AppContext, DefaultIconSize) {
  // Zero and negative sizes fall back to 32. Other sizes are met exactly, including 40.
  for (auto [asked, expected] : {std::pair{0, 32}, {-5, 32}, {32, 32}, {48, 48}, {40, 40}, {512, 512}}) {
    auto icon = vyntra::load_default_window_icon(asked);
    ASSERT_TRUE(icon) << asked;
    EXPECT_EQ(icon->width, uint32_t(expected));
    EXPECT_EQ(icon->height, uint32_t(expected));
    // Four bytes for each pixel and no padding: 48 asks for 48 * 48 * 4 = 9216 bytes.
    EXPECT_EQ(icon->rgba.size(), size_t(expected) * expected * 4);
  }
}

TEST(SemVer, ParseAndCompare) {
  // order is the exact result of compare, not just its sign. Numeric pre-release parts compare as
  // numbers, so beta.2 comes before beta.11; a number sorts before a word, a shorter list before
  // the longer one that continues it, and a pre-release before its release. Build metadata after
  // the plus does not count.
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"0.23.0", "0.23.1", -1},
               {"0.23.0", "0.23.0", 0},
               {"1.0.0-alpha", "1.0.0", -1},
               {"1.0.0-alpha", "1.0.0-alpha.1", -1},
               {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
               {"1.0.0-beta.2", "1.0.0-beta.11", -1},
               {"1.0.0+build.1", "1.0.0", 0},
               {"0.24.0", "0.23.9", 1}};
  for (const auto& c : cases) {
    auto a = vyntra::SemVer::parse(c.a), b = vyntra::SemVer::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(a->compare(*b), c.order) << c.a << " vs " << c.b;
  }
  // These have too few or too many parts, a leading zero in the core or in a numeric pre-release
  // part, nothing after the hyphen or the plus, or letters in place of numbers.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "a.b.c", "1.2.3+"})
    EXPECT_FALSE(vyntra::SemVer::parse(bad)) << bad;
}

TEST(Autostart, EntryRunsTheProgramWithHidden) {
  EXPECT_EQ(fw::plugins::autostart_entry("Vyntra", "/opt/vyntra/bin/vyntra", {"--hidden"}),
            "[Desktop Entry]\nType=Application\nName=Vyntra\nExec=/opt/vyntra/bin/vyntra --hidden\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Two layers of escaping meet here. Quoting, needed because of the space, puts a backslash
  // before the dollar sign; the desktop file's string escaping then doubles that backslash. The
  // file thus holds two backslashes, written as four in this literal.
  EXPECT_EQ(fw::plugins::autostart_entry("Vyntra", "/home/a b/$x/vyntra", {"--hidden"}),
            "[Desktop Entry]\nType=Application\nName=Vyntra\nExec=\"/home/a b/\\\\$x/vyntra\" --hidden\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  // A percent sign starts a field code in an Exec line, so a literal one has to be doubled.
  EXPECT_EQ(fw::plugins::exec_quote("100%"), "\"100%%\"");
}

TEST(Autostart, EntryKeepsEveryReservedCharacterOfThePathOnTheExecLine) {
  // exec is the text as it stands in the file after "Exec=". One backslash in the path becomes two
  // by quoting and four by string escaping, while a real tab or newline turns into a backslash and
  // a letter.
  struct Case {
    QString program;
    QString exec;
  };
  const Case cases[] = {
      {"/home/a b/vyntra", R"("/home/a b/vyntra")"},
      {"/opt/it's/vyntra", R"("/opt/it's/vyntra")"},
      {R"(/opt/"q"/vyntra)", R"("/opt/\\"q\\"/vyntra")"},
      {"/opt/`x`/vyntra", R"("/opt/\\`x\\`/vyntra")"},
      {R"(/opt/back\slash/vyntra)", R"("/opt/back\\\\slash/vyntra")"},
      {"/opt/<a>|&;*?#()~=/vyntra", R"("/opt/<a>|&;*?#()~=/vyntra")"},
      {"/opt/50%/vyntra", R"("/opt/50%%/vyntra")"},
      {"/opt/tab\there/vyntra", R"("/opt/tab\there/vyntra")"},
      {"/opt/new\nline/vyntra", R"("/opt/new\nline/vyntra")"},
  };
  for (const Case& c : cases) {
    const QString entry = fw::plugins::autostart_entry("Vyntra", c.program, {"--hidden"});
    const QStringList lines = entry.split('\n');
    // Six lines, each ended by a newline, split into seven parts with an empty last one. A raw
    // newline from the path would make eight and cut the Exec line in two.
    EXPECT_EQ(lines.size(), 7) << entry.toStdString();
    EXPECT_TRUE(lines.contains("Exec=" + c.exec + " --hidden")) << entry.toStdString();
  }
}

}  // namespace
