// The updater's commands against a loopback feed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "../tools/minisign_signer.h"
#include "fake_framework.h"
#include "framework/plugins/updater/updater_plugin.h"
#include "updater_test_support.h"

namespace {

using namespace updater_test;

class UpdaterPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The version the feed is compared with; check also reports it as currentVersion.
    app.ctx.package.version = *vyntra::SemVer::parse("0.23.0");
    make_program_tree(root(), "0.23.0");
    make_program_tree(tmp.filePath("new"), "0.23.1");
    package = pack(tmp.filePath("new"), tmp.filePath("package.tar.gz"));
    server.routes["/package.tar.gz"] = {200, package};
    // The signature must cover the very bytes the server sends, so packing comes before signing.
    serve_feed("0.23.1", sign(package));
  }

  // The key pair is a parameter so that a test can sign with a stranger's key; the shorter form
  // uses the pair the plugin trusts.
  std::string sign(const QByteArray& data, const minisign_test::KeyPair& pair) {
    auto secret = *minisign_test::parse_secret_key_file(pair.secret_key_file);
    return minisign_test::sign(data, secret, true, "timestamp:1\tfile:package.tar.gz").toBase64().toStdString();
  }
  std::string sign(const QByteArray& data) { return sign(data, keys); }

  void serve_feed(const QString& version, const std::string& signature) {
    QJsonObject feed{
        {"version", version},
        {"notes", "Что нового"},
        {"pub_date", "2025-05-01T10:00:00Z"},
        {"platforms", QJsonObject{{"linux-x86_64", QJsonObject{{"url", server.url("/package.tar.gz")},
                                                               {"signature", QString::fromStdString(signature)}}}}}};
    // Replaces the route's answer, so the next check sees the new feed while the package route
    // stays as it was. The path names Windows, but the platform is picked from the JSON, so the
    // same address serves Linux.
    server.routes["/updates/windows.json"] = {200, QJsonDocument(feed).toJson()};
  }

  std::unique_ptr<fw::Plugin> make_plugin(QJsonObject settings = {}) {
    // The defaults fill in only keys that are absent. An empty list or an empty key given by a
    // test reaches the plugin unchanged.
    if (!settings.contains("endpoints")) settings["endpoints"] = QJsonArray{server.url("/updates/windows.json")};
    if (!settings.contains("pubkey")) settings["pubkey"] = QString::fromLatin1(keys.public_key_file.toBase64());
    fw::plugins::updater::UpdaterOptions options;
    // Sends the install to the temporary tree. The function holds this, so the plugin must not
    // outlive the fixture.
    options.install_root = [this] { return fw::Result<QString>(root()); };
    return fw::plugins::updater::make_updater_plugin(settings, options);
  }

  // Runs one command to its answer.
  std::shared_ptr<fake::RecordingResponder> call(fw::Plugin& plugin, const std::string& command, QJsonObject args) {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto invoke = fake::make_call("plugin:updater|" + command, args, responder, channel);
    // The return value only says whether the command is known. The answer is read after
    // run_spawned, and there has to be exactly one: none would leave the caller waiting.
    EXPECT_TRUE(plugin.handle(app, command, invoke));
    app.run_spawned();
    EXPECT_EQ(responder->answers, 1);
    return responder;
  }
  QJsonValue check(fw::Plugin& plugin) {
    // The timeout is in milliseconds.
    auto answer = call(plugin, "check", {{"timeout", 5000}});
    EXPECT_TRUE(answer->resolved) << answer->value.toString().toStdString();
    return answer->value;
  }
  std::shared_ptr<fake::RecordingResponder> install(fw::Plugin& plugin, const QJsonValue& rid) {
    // onEvent is the marker of the channel for progress events. The calls of one test share the
    // fixture's channel, so events are looked for there and not in the answer.
    return call(plugin, "download_and_install", {{"rid", rid}, {"onEvent", QJsonObject{{"__vyntraChannel", 1}}}});
  }
  void expect_untouched() {
    EXPECT_EQ(read_file(root() + "/share/vyntra/version"), "0.23.0");
    EXPECT_EQ(entries(tmp.filePath("place")), QStringList{"install"});
  }
  QString root() const { return tmp.filePath("place/install"); }

  QTemporaryDir tmp;
  HttpServer server;
  fake::FakeApp app;
  minisign_test::KeyPair keys = minisign_test::generate_keypair();
  QByteArray package;
  std::shared_ptr<fake::RecordingChannel> channel = std::make_shared<fake::RecordingChannel>();
};

TEST_F(UpdaterPlugin, CheckOffersANewerVersion) {
  auto plugin = make_plugin();
  QJsonObject update = check(*plugin).toObject();
  EXPECT_EQ(update.value("version").toString(), "0.23.1");
  EXPECT_EQ(update.value("currentVersion").toString(), "0.23.0");
  EXPECT_EQ(update.value("date").toString(), "2025-05-01T10:00:00Z");
  EXPECT_EQ(update.value("body").toString(), "Что нового");
  // The number by which download_and_install finds this update again.
  EXPECT_TRUE(update.value("rid").isDouble());
  EXPECT_FALSE(plugin->handle(app, "nope", *std::make_unique<fw::Invoke>()));
}

TEST_F(UpdaterPlugin, TakesTheConfiguredSettingsWhenGivenNone) {
  // Here the settings come from the application's configuration and the plugin is made with an
  // empty object. It sees the application first in setup, so setup has to run before check; the
  // other tests pass their settings in and leave setup out.
  app.ctx.config.plugins["updater"] = QJsonObject{{"endpoints", QJsonArray{server.url("/updates/windows.json")}},
                                                  {"pubkey", QString::fromLatin1(keys.public_key_file.toBase64())}};
  fw::plugins::updater::UpdaterOptions options;
  options.install_root = [this] { return fw::Result<QString>(root()); };
  auto plugin = fw::plugins::updater::make_updater_plugin(QJsonObject(), options);
  ASSERT_TRUE(plugin->setup(app).ok());
  auto answer = install(*plugin, check(*plugin).toObject().value("rid"));
  ASSERT_TRUE(answer->resolved) << answer->value.toString().toStdString();
  EXPECT_EQ(read_file(root() + "/share/vyntra/version"), "0.23.1");
}

TEST_F(UpdaterPlugin, CheckAnswersNullUnlessTheFeedIsNewer) {
  auto plugin = make_plugin();
  // The same version, an older one, a pre-release of the running version, and the running version
  // with build metadata, which plays no part in the comparison. The feeds carry an empty
  // signature, so a null answer also shows that a faulty package entry is no error when nothing
  // newer is offered.
  for (const char* version : {"0.23.0", "0.22.9", "0.23.0-rc.1", "0.23.0+rebuild"}) {
    serve_feed(version, "");
    EXPECT_TRUE(check(*plugin).isNull()) << version;
  }
}

TEST_F(UpdaterPlugin, CheckFailuresCarryAClearText) {
  auto plugin = make_plugin();
  struct Case {
    HttpServer::Answer feed;
    const char* error_part;
  };
  // In the last case the feed itself is valid. It fails because 0.24.0 is newer and has no package
  // for this platform.
  const Case cases[] = {
      {{500, "oops"}, "answered HTTP 500"},
      {{200, "<html>"}, "not valid JSON"},
      {{200, R"({"version":"soon"})"}, "version is not valid"},
      {{200, R"({"version":"0.24.0","platforms":{}})"}, "no package for linux-x86_64"},
  };
  for (const auto& c : cases) {
    server.routes["/updates/windows.json"] = c.feed;
    auto answer = call(*plugin, "check", {{"timeout", 5000}});
    ASSERT_FALSE(answer->resolved) << c.error_part;
    EXPECT_NE(answer->value.toString().indexOf(c.error_part), -1) << answer->value.toString().toStdString();
  }

  // With the third field set the check runs into its time limit, and the message has to name the
  // 300 ms that were asked for.
  server.routes["/updates/windows.json"] = {200, "", true};
  auto answer = call(*plugin, "check", {{"timeout", 300}});
  ASSERT_FALSE(answer->resolved);
  EXPECT_NE(answer->value.toString().indexOf("within 300 ms"), -1) << answer->value.toString().toStdString();

  auto none = make_plugin({{"endpoints", QJsonArray{}}, {"pubkey", ""}});
  answer = call(*none, "check", {});
  ASSERT_FALSE(answer->resolved);
  EXPECT_EQ(answer->value.toString(), "no update endpoint is configured");
}

TEST_F(UpdaterPlugin, InstallsAVerifiedPackageWithProgress) {
  // pipe leaves close-on-exec off, so finding the flag set after the install shows that the
  // install turned it on, even for descriptors the plugin did not open.
  int inherited[2];
  ASSERT_EQ(::pipe(inherited), 0);
  auto plugin = make_plugin();
  QJsonValue rid = check(*plugin).toObject().value("rid");
  auto answer = install(*plugin, rid);
  ASSERT_TRUE(answer->resolved) << answer->value.toString().toStdString();
  // The restart that follows hands no open descriptor to the new program.
  EXPECT_TRUE(::fcntl(inherited[0], F_GETFD) & FD_CLOEXEC);
  ::close(inherited[0]);
  ::close(inherited[1]);
  EXPECT_TRUE(answer->value.isNull());
  EXPECT_EQ(read_file(root() + "/share/vyntra/version"), "0.23.1");
  EXPECT_EQ(entries(tmp.filePath("place")), QStringList{"install"});

  // At the least one Started, one Progress and one Finished.
  ASSERT_GE(channel->messages.size(), 3u);
  QJsonObject started = channel->messages.front().toObject();
  EXPECT_EQ(started.value("event").toString(), "Started");
  EXPECT_EQ(started.value("data").toObject().value("contentLength").toInteger(), package.size());
  qint64 total = 0;
  // Skips the first message and the last: of five messages, 1 to 3 are progress. How the download
  // is cut into chunks is left open, so only the sum of their lengths is compared with the package
  // size.
  for (size_t i = 1; i + 1 < channel->messages.size(); ++i) {
    QJsonObject progress = channel->messages[i].toObject();
    EXPECT_EQ(progress.value("event").toString(), "Progress");
    total += progress.value("data").toObject().value("chunkLength").toInteger();
  }
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(channel->messages.back().toObject(), (QJsonObject{{"event", "Finished"}}));

  // The update is spent once installed.
  answer = install(*plugin, rid);
  // The same rid that worked before has to be refused now.
  EXPECT_FALSE(answer->resolved);
}

TEST_F(UpdaterPlugin, RefusesBadSignaturesBeforeInstalling) {
  QByteArray tampered = package;
  // One flipped bit in the middle leaves the length and the start of the archive unchanged.
  tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x40);
  minisign_test::KeyPair stranger = minisign_test::generate_keypair();
  struct Case {
    const char* what;
    QByteArray served;
    std::string signature;
    const char* error_part;
  };
  // What is served and what is signed vary separately. The text "garbage" is encoded properly and
  // so gets as far as being read as a signature file, while "#!?" already fails as Base64.
  const Case cases[] = {
      {"tampered package", tampered, sign(package), "signature is not valid"},
      {"another key", package, sign(package, stranger), "different key"},
      {"malformed signature", package, QByteArray("garbage").toBase64().toStdString(), "malformed"},
      {"signature not Base64", package, "#!?", "not valid Base64"},
  };
  for (const auto& c : cases) {
    // A new plugin for each case keeps updates found by an earlier one out of it.
    auto plugin = make_plugin();
    server.routes["/package.tar.gz"] = {200, c.served};
    serve_feed("0.23.1", c.signature);
    auto answer = install(*plugin, check(*plugin).toObject().value("rid"));
    ASSERT_FALSE(answer->resolved) << c.what;
    QString text = answer->value.toString();
    EXPECT_TRUE(text.startsWith("the update was refused: ")) << text.toStdString();
    EXPECT_NE(text.indexOf(c.error_part), -1) << c.what << ": " << text.toStdString();
    // The download did take place, so this shows that the signature is judged before the installed
    // tree is touched.
    expect_untouched();
  }
}

TEST_F(UpdaterPlugin, RefusesToInstallWithoutWhatItNeeds) {
  auto plugin = make_plugin();
  QJsonValue rid = check(*plugin).toObject().value("rid");

  // No check has handed out this number.
  auto answer = install(*plugin, 9999);
  EXPECT_EQ(answer->value.toString(), "no such update: check for updates first");

  // check only reads the feed and works without a key. The install has to refuse before it
  // downloads, which the unchanged request count proves.
  auto keyless = make_plugin({{"pubkey", ""}});
  rid = check(*keyless).toObject().value("rid");
  size_t requests = server.requests.size();
  answer = install(*keyless, rid);
  EXPECT_EQ(answer->value.toString(), "cannot verify the update: no update public key is configured");
  EXPECT_EQ(server.requests.size(), requests);  // nothing was downloaded

  // The feed is still served, so check succeeds and it is the download that fails.
  server.routes["/package.tar.gz"] = {404, "gone"};
  plugin = make_plugin();
  answer = install(*plugin, check(*plugin).toObject().value("rid"));
  EXPECT_NE(answer->value.toString().indexOf("the download failed"), -1) << answer->value.toString().toStdString();
  expect_untouched();
}

}  // namespace
