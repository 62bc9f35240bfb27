/*
 * Runs the download_file command against an HTTPS server inside the test process, with a test
 * certificate and localhost as the service's domain. A call goes through answer_download into a
 * .part file beside the destination, which is renamed once complete; byte counts go to a recording
 * channel and the answer to a recording responder. Tests then compare the files on disk, the
 * counts and the requests the server saw. A destination must be admitted before a download to it
 * is accepted, which SetUp does for the usual path. Some tests change process-wide state, such as
 * environment variables, the current folder or the file size limit, and put it back afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "commands_test_server.h"
#include "direct/service_host_check.h"
#include "fake_framework.h"
#include "framework/plugins/fs/admitted_paths.h"
#include "lib/download_file.h"

namespace {

TEST(CommandsServiceHost, OnlyHttpsOnTheDomainOrBelow) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.test/api/files/1", true},
      {"https://example.test:8443/api/files/1", true},
      {"https://files.example.test/x", true},
      {"https://a.b.example.test/x", true},
      {"HTTPS://Files.EXAMPLE.test/x", true},
      {"http://example.test/x", false},
      {"wss://example.test/x", false},
      {"https://evilexample.test/x", false},
      {"https://example.test.evil.com/x", false},
      {"https://example.testx/x", false},
      {"https://example.test@evil.com/x", false},
      {"https://evil.com/#@example.test", false},
      {"https://evil.com\\@example.test/", false},
      {"https://127.0.0.1/x", false},
      {"https://localhost/x", false},
      {"//example.test/x", false},
      {"example.test", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& [address, direct] : cases) {
    auto parsed = vyntra::parse_direct_url(address, "example.test");
    EXPECT_EQ(parsed.has_value(), direct) << address;
    if (parsed) {
      // The parsed host is in lower case, so the address written as Files.EXAMPLE.test passes this
      // case-sensitive check too.
      EXPECT_TRUE(parsed->host().endsWith("example.test")) << address;
    }
  }
  // The same rules hold for a domain without a dot, which the download tests below rely on.
  EXPECT_TRUE(vyntra::parse_direct_url("https://localhost:8443/x", "localhost").has_value());
  EXPECT_FALSE(vyntra::parse_direct_url("https://evillocalhost/x", "localhost").has_value());
  EXPECT_FALSE(vyntra::parse_direct_url("https://localhost.evil.com/x", "localhost").has_value());
}

// A file that can't be opened gives "<missing>", so it isn't mistaken for an empty one.
QByteArray read_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// Each byte is checked against the one the server generates for that offset. An empty array
// matches as well, so callers check the size separately.
bool pattern_matches(const QByteArray& bytes) {
  for (qsizetype i = 0; i < bytes.size(); ++i)
    if (bytes[i] != testsrv::pattern_byte(uint64_t(i))) return false;
  return true;
}

// Members are initialised in the order they are declared: dest needs dir, and part needs dest.
// trust and silence_limit are plain fields, so a test can change them before it starts a download.
struct DownloadTest : ::testing::Test {
  testsrv::HttpsServer server;
  QTemporaryDir dir;
  vyntra::DownloadTrust trust{{testsrv::test_certificate().certificate}, "localhost"};
  // One channel serves all downloads of a test, so progress() returns the counts of all of them
  // together.
  std::shared_ptr<fake::RecordingChannel> channel = std::make_shared<fake::RecordingChannel>();
  std::chrono::milliseconds silence_limit = vyntra::kSilenceLimit;
  QString dest = dir.filePath("report.pdf");
  QString part = dest + ".part";

  // The page always asks the save dialog first, which admits the path.
  void SetUp() override { ASSERT_TRUE(fw::plugins::AdmittedPaths::shared().admit(dest)); }

  struct Answer {
    bool resolved;
    std::string text;
  };

  // answer_download returns only when the download has ended, so the answer can be read straight
  // away.
  Answer download(const QJsonObject& args) {
    auto responder = std::make_shared<fake::RecordingResponder>();
    auto call = fake::make_call("download_file", args, responder, channel);
    vyntra::answer_download(call, trust, silence_limit);
    EXPECT_EQ(responder->answers, 1);
    return {responder->resolved, responder->value.toString().toStdString()};
  }
  Answer download(const std::string& url, const std::string& token = "secret-token") {
    return download_to(url, dest, token);
  }
  Answer download_to(const std::string& url, const QString& path, const std::string& token = "secret-token") {
    return download(QJsonObject{{"url", QString::fromStdString(url)},
                                {"token", QString::fromStdString(token)},
                                {"path", path},
                                {"onProgress", QJsonObject{{"__vyntraChannel", 1}}}});
  }

  std::vector<double> progress() {
    std::vector<double> out;
    for (const auto& m : channel->messages) {
      EXPECT_TRUE(m.isDouble());
      out.push_back(m.toDouble());
    }
    return out;
  }

  // The QFile closes at the end of this function, so the contents are on disk before a download
  // begins. A failed ASSERT leaves just this helper, not the test that called it.
  void write_existing(const QByteArray& contents) {
    QFile file(dest);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
  }
};

TEST_F(DownloadTest, SavesTheFileByteForByteAndSendsTheToken) {
  // Seven bytes over a whole number of MiB, so the last block read is a partial one.
  const uint64_t size = 5 * 1024 * 1024 + 7;
  testsrv::Route route;
  route.generated_size = size;
  server.route("/api/files/42", route);
  // A successful download must replace a file that is already there.
  write_existing("older contents");

  auto a = download(server.url("/api/files/42"));
  ASSERT_TRUE(a.resolved) << a.text;
  const QByteArray saved = read_file(dest);
  EXPECT_EQ(uint64_t(saved.size()), size);
  EXPECT_TRUE(pattern_matches(saved));
  EXPECT_FALSE(QFile::exists(part));

  const auto counts = progress();
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), double(size));
  // Counts are running totals, so they may repeat but never fall, and the last one equals the
  // file's size.
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& h = requests[0].headers;
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/files/42");
  EXPECT_EQ(h.at("authorization"), "Bearer secret-token");
  EXPECT_EQ(h.at("accept"), "*/*");
  EXPECT_EQ(h.count("proxy-authorization"), 0u);
  EXPECT_EQ(h.count("user-agent"), 0u);
}

TEST_F(DownloadTest, EmptyTokenSendsABareBearer) {
  testsrv::Route route;
  route.body = "x";
  server.route("/f", route);
  ASSERT_TRUE(download(server.url("/f"), "").resolved);
  ASSERT_EQ(server.requests().size(), 1u);
  // "Bearer " on the wire; the server trims the trailing space.
  EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer");
  // A body that arrives within the progress interval: only the final count.
  EXPECT_EQ(progress(), std::vector<double>{1});
}

TEST_F(DownloadTest, EmptyBodyGivesAnEmptyFileAndOneProgressMessage) {
  server.route("/empty", testsrv::Route{});
  auto a = download(server.url("/empty"));
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_TRUE(QFile::exists(dest));
  EXPECT_EQ(read_file(dest), QByteArray());
  // The final count is sent even when no byte arrived.
  EXPECT_EQ(progress(), std::vector<double>{0});
}

TEST_F(DownloadTest, NotOurServerMakesNoRequest) {
  server.route("/f", testsrv::Route{});
  const std::string port = std::to_string(server.port());
  for (const std::string& url :
       std::vector<std::string>{"http://localhost:" + port + "/f", "https://evillocalhost:" + port + "/f",
                                "https://localhost.evil.com:" + port + "/f", "https://127.0.0.1:" + port + "/f",
                                "https://localhost@127.0.0.1:" + port + "/f", std::string("https://example.com/f"),
                                std::string("no address at all")}) {
    auto a = download(url);
    EXPECT_FALSE(a.resolved) << url;
    EXPECT_EQ(a.text, "not our server") << url;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(QFile::exists(part));
  EXPECT_FALSE(QFile::exists(dest));
  EXPECT_TRUE(channel->messages.empty());
}

TEST_F(DownloadTest, ArgumentErrorsComeBeforeAnyRequest) {
  server.route("/f", testsrv::Route{});
  const QString url = QString::fromStdString(server.url("/f"));
  const QJsonObject channel_arg{{"__vyntraChannel", 1}};
  // A null counts as missing, while a number in place of a string gets a text of its own. A line
  // break in the token would end the Authorization header and start another one, so such tokens
  // are refused before a connection is made.
  const std::pair<QJsonObject, std::string> cases[] = {
      {{{"token", "t"}, {"path", dest}, {"onProgress", channel_arg}}, "missing required argument `url`"},
      {{{"url", url}, {"path", dest}, {"onProgress", channel_arg}}, "missing required argument `token`"},
      {{{"url", url}, {"token", 5}, {"path", dest}, {"onProgress", channel_arg}},
       "invalid argument `token`: expected a string, got a number"},
      {{{"url", url}, {"token", "t"}, {"path", QJsonValue::Null}, {"onProgress", channel_arg}},
       "missing required argument `path`"},
      {{{"url", url}, {"token", "t"}, {"path", dest}}, "missing required argument `onProgress`"},
      {{{"url", url}, {"token", "a\r\nX-Injected: 1"}, {"path", dest}, {"onProgress", channel_arg}}, "invalid token"},
      {{{"url", url}, {"token", "a\nb"}, {"path", dest}, {"onProgress", channel_arg}}, "invalid token"},
  };
  for (const auto& [args, text] : cases) {
    auto a = download(args);
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text, text);
  }
  // Here onProgress is present, but the call has no channel, which gives a different error from a
  // missing argument.
  auto no_channel = std::make_shared<fake::RecordingResponder>();
  auto call = fake::make_call(
      "download_file", QJsonObject{{"url", url}, {"token", "t"}, {"path", dest}, {"onProgress", "__CHANNEL__:9"}},
      no_channel, nullptr);
  vyntra::answer_download(call, trust);
  EXPECT_EQ(no_channel->value.toString().toStdString(),
            "invalid argument `onProgress`: expected a channel of the calling page");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, FailuresLeaveNoPartFileAndTheDestinationIntact) {
  testsrv::Route missing;
  missing.status = 404;
  missing.reason = "Not Found";
  missing.body = "gone";
  server.route("/404", missing);
  testsrv::Route broken_server = missing;
  broken_server.status = 500;
  broken_server.reason = "Internal Server Error";
  server.route("/500", broken_server);
  testsrv::Route broken;
  broken.generated_size = 300 * 1024;
  broken.break_midway = true;
  server.route("/broken", broken);
  write_existing("keep me");

  // The text for a connection that breaks midway comes from the network library, so that case
  // merely asks for some text.
  const std::pair<const char*, const char*> cases[] = {
      {"/404", "server replied with HTTP status 404 Not Found"},
      {"/500", "server replied with HTTP status 500 Internal Server Error"},
      {"/broken", nullptr},
  };
  for (const auto& [path, text] : cases) {
    auto a = download(server.url(path));
    EXPECT_FALSE(a.resolved) << path;
    if (text) {
      EXPECT_EQ(a.text, text);
    }
    EXPECT_FALSE(a.text.empty());
    EXPECT_FALSE(QFile::exists(part)) << path;
    // The old file survives because the data goes to the .part file, and the destination isn't
    // touched until the whole body has arrived.
    EXPECT_EQ(read_file(dest), "keep me") << path;
  }
}

TEST_F(DownloadTest, UntrustedCertificateIsRefused) {
  server.route("/f", testsrv::Route{});
  // Nothing but the list of authorities changes, so the test certificate is the one thing that can
  // fail.
  trust.authorities = vyntra::default_download_trust().authorities;
  ASSERT_FALSE(trust.authorities.isEmpty());  // the embedded public bundle
  auto a = download(server.url("/f"));
  EXPECT_FALSE(a.resolved);
  EXPECT_NE(a.text.find("SSL"), std::string::npos) << a.text;
  EXPECT_FALSE(QFile::exists(dest));
  EXPECT_FALSE(QFile::exists(part));
}

TEST_F(DownloadTest, RedirectsKeepTheTokenOnlyOnTheSameHost) {
  testsrv::Route file;
  file.body = "payload";
  server.route("/file", file);
  auto redirect = [](const std::string& to) {
    testsrv::Route r;
    r.status = 302;
    r.reason = "Found";
    r.headers = {{"Location", QByteArray::fromStdString(to)}};
    return r;
  };
  server.route("/same", redirect("/file"));
  // This leads to the same server and port under another host name, which is enough to lose the
  // token.
  server.route("/other", redirect(server.url("/file", "127.0.0.1")));
  server.route("/plain", redirect("http://localhost:" + std::to_string(server.port()) + "/file"));

  ASSERT_TRUE(download(server.url("/same")).resolved);
  ASSERT_TRUE(download(server.url("/other")).resolved);
  EXPECT_EQ(read_file(dest), "payload");
  auto plain = download(server.url("/plain"));
  EXPECT_FALSE(plain.resolved);
  EXPECT_EQ(plain.text, "refused a redirect to a non-https address");

  const auto requests = server.requests();
  // /same and /other make two requests each. /plain makes one, because its redirect to http is
  // refused instead of followed. Requests 1 and 3 are therefore the two that reached /file.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].target, "/file");
  EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer secret-token");
  EXPECT_EQ(requests[3].target, "/file");
  EXPECT_EQ(requests[3].headers.count("authorization"), 0u);
}

testsrv::Route redirect_to(const std::string& to) {
  testsrv::Route r;
  r.status = 302;
  r.reason = "Found";
  r.headers = {{"Location", QByteArray::fromStdString(to)}};
  return r;
}

TEST_F(DownloadTest, RedirectToAnotherHostOrPortDropsTheToken) {
  testsrv::HttpsServer elsewhere;
  testsrv::Route file;
  file.body = "payload";
  elsewhere.route("/file", file);
  // The second server has its own port: the first target differs from the origin in the port
  // alone, the second in host and port.
  const std::string targets[] = {elsewhere.url("/file"), elsewhere.url("/file", "127.0.0.1")};
  for (const std::string& target : targets) {
    server.route("/away", redirect_to(target));
    // The second server's list grows with each round, so the new request is found by comparing
    // with the count from before.
    const size_t before = elsewhere.requests().size();
    auto a = download(server.url("/away"));
    ASSERT_TRUE(a.resolved) << target << ": " << a.text;
    EXPECT_EQ(read_file(dest), "payload") << target;
    const auto seen = elsewhere.requests();
    ASSERT_EQ(seen.size(), before + 1) << target;
    EXPECT_EQ(seen.back().headers.count("authorization"), 0u) << target;
  }
  const auto first = server.requests();
  ASSERT_EQ(first.size(), 2u);
  for (const auto& request : first) EXPECT_EQ(request.headers.at("authorization"), "Bearer secret-token");
}

TEST_F(DownloadTest, FollowsTenRedirectsButNotEleven) {
  testsrv::Route file;
  file.body = "payload";
  server.route("/file", file);
  // /hop/N redirects to /hop/N-1, and /hop/0 to the file: /hop/N takes N + 1 redirects.
  for (int hop = 0; hop <= 10; ++hop)
    server.route("/hop/" + QByteArray::number(hop),
                 redirect_to(hop == 0 ? "/file" : "/hop/" + std::to_string(hop - 1)));
  write_existing("keep me");

  auto eleven = download(server.url("/hop/10"));
  EXPECT_FALSE(eleven.resolved);
  EXPECT_EQ(eleven.text, "Maximum (10) redirects followed");
  // /hop/10 down to /hop/0 are eleven requests. The redirect from /hop/0 would be the eleventh and
  // isn't followed, so /file is never asked for.
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_EQ(read_file(dest), "keep me");
  EXPECT_FALSE(QFile::exists(part));

  auto ten = download(server.url("/hop/9"));
  ASSERT_TRUE(ten.resolved) << ten.text;
  EXPECT_EQ(read_file(dest), "payload");
  // From /hop/9 there are ten hops and then the file itself: eleven more requests, on ten
  // redirects.
  EXPECT_EQ(server.requests().size(), 11u + 11u);
}

TEST_F(DownloadTest, ProxySettingsOfTheEnvironmentAreIgnored) {
  testsrv::Route file;
  file.body = "payload";
  server.route("/file", file);
  const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  std::vector<std::pair<const char*, QByteArray>> saved;
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing. The restore below uses that difference to unset or set each name.
  for (const char* name : names) {
    saved.emplace_back(name, qgetenv(name));
    qputenv(name, "http://127.0.0.1:9");  // nothing listens there
  }
  const QByteArray no_proxy = qgetenv("no_proxy"), NO_PROXY = qgetenv("NO_PROXY");
  // An exemption for localhost in no_proxy would let the download pass even if the proxy settings
  // were obeyed.
  qunsetenv("no_proxy");
  qunsetenv("NO_PROXY");
  auto a = download(server.url("/file"));
  // The environment is restored before the assertion, which would otherwise leave the test with
  // the changed values in place.
  for (const auto& [name, value] : saved) value.isNull() ? qunsetenv(name) : qputenv(name, value);
  if (!no_proxy.isNull()) qputenv("no_proxy", no_proxy);
  if (!NO_PROXY.isNull()) qputenv("NO_PROXY", NO_PROXY);
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_EQ(read_file(dest), "payload");
}

TEST_F(DownloadTest, RunsOnAWorkerThreadWithItsOwnLoop) {
  testsrv::Route route;
  route.generated_size = 2 * 1024 * 1024;
  server.route("/f", route);
  auto responder = std::make_shared<fake::RecordingResponder>();
  auto call = fake::make_call("download_file",
                              QJsonObject{{"url", QString::fromStdString(server.url("/f"))},
                                          {"token", "t"},
                                          {"path", dest},
                                          {"onProgress", QJsonObject{{"__vyntraChannel", 1}}}},
                              responder, channel);
  QThread* worker_thread = nullptr;
  // A std::thread has no Qt event loop running, so answer_download has to bring its own for the
  // network events.
  std::thread worker([&] {
    worker_thread = QThread::currentThread();
    vyntra::answer_download(call, trust);
  });
  worker.join();
  // The pointer is only compared and never followed, because the QThread object Qt made for the
  // worker may be gone after the join.
  EXPECT_NE(worker_thread, QThread::currentThread());
  EXPECT_TRUE(responder->resolved) << responder->value.toString().toStdString();
  EXPECT_EQ(QFile(dest).size(), 2 * 1024 * 1024);
}

TEST_F(DownloadTest, UnwritableDestinationIsAnError) {
  server.route("/f", testsrv::Route{});
  ASSERT_TRUE(QDir().mkpath(part + "/inside"));  // a part path that cannot be made a file
  auto a = download(server.url("/f"));
  EXPECT_FALSE(a.resolved);
  EXPECT_NE(a.text.find("cannot create"), std::string::npos) << a.text;
  // Cleaning up after the failure must not remove something the download didn't create.
  EXPECT_TRUE(QFileInfo(part).isDir());
  EXPECT_FALSE(QFile::exists(dest));
}

TEST_F(DownloadTest, OnlyAbsoluteDestinationsAdmittedBySaveDialog) {
  server.route("/f", testsrv::Route{});
  const QString previous_folder = QDir::currentPath();
  // With the current folder set to the destination's, "report.pdf" would name the admitted file,
  // yet it is refused for being relative.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  // A C function would stop reading at the NUL and see exactly the admitted path.
  const QString nul_path = dest + QChar(0) + ".evil";
  const std::pair<QString, const char*> cases[] = {
      {"", "invalid argument `path`: empty"},
      {nul_path, "invalid argument `path`: contains a NUL character"},
      {"report.pdf", "invalid argument `path`: not an absolute path"},
      {"../report.pdf", "invalid argument `path`: not an absolute path"},
      {"~/.bashrc", "invalid argument `path`: not an absolute path"},
      {dir.filePath("other.pdf"), "invalid argument `path`: not a destination chosen in the save dialog"},
      {dir.filePath("sub/../report.pdf.x"), "invalid argument `path`: not a destination chosen in the save dialog"},
  };
  for (const auto& [path, text] : cases) {
    auto a = download_to(server.url("/f"), path);
    EXPECT_FALSE(a.resolved) << path.toStdString();
    EXPECT_EQ(a.text, text) << path.toStdString();
  }
  QDir::setCurrent(previous_folder);
  EXPECT_TRUE(server.requests().empty());
  // Hidden entries are listed as well, so the empty list shows that no refused call left a file
  // behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
  // The admitted file, named another way, is the same destination.
  EXPECT_TRUE(download_to(server.url("/f"), dir.path() + "/./" + "report.pdf").resolved);
  EXPECT_TRUE(QFile::exists(dest));
}

TEST_F(DownloadTest, PlantedLinkAtThePartPathIsNotFollowed) {
  testsrv::Route file;
  file.body = "payload";
  server.route("/file", file);
  testsrv::Route broken;
  broken.generated_size = 300 * 1024;
  broken.break_midway = true;
  server.route("/broken", broken);
  const QString victim = dir.filePath("victim.txt");
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
  }
  // The link is planted anew for each route. QFile::link fails if something is already there, so
  // the second round also needs the first to have cleaned up. One route fails and the other
  // succeeds, and the link's target must survive both.
  for (const char* route : {"/broken", "/file"}) {
    ASSERT_TRUE(QFile::link(victim, part)) << route;
    download(server.url(route));
    EXPECT_EQ(read_file(victim), "precious") << route;
    EXPECT_FALSE(QFileInfo::exists(part)) << route;
    // exists() follows a link and would report a dangling one as absent, so the link itself is
    // asked about too.
    EXPECT_FALSE(QFileInfo(part).isSymLink()) << route;
  }
  EXPECT_EQ(read_file(dest), "payload");
  EXPECT_FALSE(QFileInfo(dest).isSymLink());
}

TEST_F(DownloadTest, StalePartFileIsReplaced) {
  testsrv::Route file;
  file.body = "new";
  server.route("/file", file);
  {
    QFile f(part);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("left over from an earlier run, longer than the new body");
  }
  ASSERT_TRUE(download(server.url("/file")).resolved);
  // If the old part file were opened without being emptied, "new" would be followed by the rest of
  // the older, longer text.
  EXPECT_EQ(read_file(dest), "new");
  EXPECT_FALSE(QFile::exists(part));
}

TEST_F(DownloadTest, FailedRenameRemovesThePartFile) {
  testsrv::Route route;
  route.generated_size = 5 * 1024 * 1024;
  server.route("/f", route);
  // The body can be fetched and written in full here, and the failure comes in the last step, when
  // the .part file is to take the destination's name.
  ASSERT_TRUE(QDir().mkpath(dest + "/inside"));  // a folder stands where the file would go
  ASSERT_TRUE(fw::plugins::AdmittedPaths::shared().admit(dest));
  auto a = download(server.url("/f"));
  EXPECT_FALSE(a.resolved);
  EXPECT_NE(a.text.find("cannot move"), std::string::npos) << a.text;
  EXPECT_FALSE(QFile::exists(part));
  EXPECT_TRUE(QFileInfo(dest + "/inside").isDir());
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds since(Clock::time_point start) { return std::chrono::duration_cast<milliseconds>(Clock::now() - start); }

TEST_F(DownloadTest, AServerThatFallsSilentFailsTheDownload) {
  silence_limit = milliseconds(400);
  testsrv::Route before_head;
  before_head.silent = true;
  server.route("/before-head", before_head);
  testsrv::Route mid_body;
  mid_body.generated_size = 1'000'000;
  // A pair is a pause in milliseconds and a number of bytes: 1000 bytes go out at once, and the
  // rest of the announced million never follows.
  mid_body.paced = {{0, 1000}};
  server.route("/mid-body", mid_body);
  write_existing("keep me");

  for (const char* path : {"/before-head", "/mid-body"}) {
    const auto start = Clock::now();
    auto a = download(server.url(path));
    const milliseconds took = since(start);
    EXPECT_FALSE(a.resolved) << path;
    EXPECT_EQ(a.text, "the server stopped sending") << path;
    // With a limit of 400 ms the answer must come between 400 and 1900 ms: not early, and not
    // after some longer timeout of the network library.
    EXPECT_GE(took, silence_limit) << path;
    EXPECT_LT(took, silence_limit + milliseconds(1500)) << path;
    EXPECT_FALSE(QFile::exists(part)) << path;
    EXPECT_EQ(read_file(dest), "keep me") << path;
  }
  // One request for each path: a silent server isn't asked again.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(DownloadTest, ASlowDownloadThatKeepsSendingIsNeverCut) {
  silence_limit = milliseconds(500);
  testsrv::Route slow;
  slow.generated_size = 6 * 1000;
  // A piece every 300 ms: the whole body takes well over the limit.
  for (int i = 0; i < 6; ++i) slow.paced.push_back({300, 1000});
  server.route("/slow", slow);
  write_existing("older contents");

  const auto start = Clock::now();
  auto a = download(server.url("/slow"));
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_GT(since(start), 3 * silence_limit);
  const QByteArray saved = read_file(dest);
  EXPECT_EQ(saved.size(), 6000);
  EXPECT_TRUE(pattern_matches(saved));
  EXPECT_FALSE(QFile::exists(part));
  EXPECT_EQ(progress().back(), 6000.0);
}

// The count that arrived before the server pauses reaches the page about one progress interval
// after the report before it, not only when data comes again; reports stay 100 ms apart.
TEST_F(DownloadTest, TheLastCountBeforeAPauseIsReported) {
  constexpr uint64_t kMiB = 1024 * 1024;
  testsrv::Route burst;
  // /burst sends 1 MiB at once, and /pieces sends the same amount as 16 pieces of 64 KiB, 150 ms
  // apart. Both then pause for 1200 ms before one last byte, which makes the total 1 MiB + 1.
  burst.paced = {{0, kMiB}, {1200, 1}};
  testsrv::Route pieces;
  for (int i = 0; i < 16; ++i) pieces.paced.push_back({150, 64 * 1024});
  pieces.paced.push_back({1200, 1});
  const std::pair<const char*, testsrv::Route> cases[] = {{"/burst", burst}, {"/pieces", pieces}};

  for (auto [path, route] : cases) {
    route.generated_size = kMiB + 1;
    server.route(path, route);
    std::vector<std::pair<milliseconds, uint64_t>> reports;
    const auto start = Clock::now();
    // download_to_file is called directly, so that each report can be stamped with its time as it
    // arrives.
    vyntra::DownloadRequest request{server.url(path), "t", dest.toStdString(),
                                    [&](uint64_t count) { reports.emplace_back(since(start), count); }};
    const fw::Status status = vyntra::download_to_file(request, trust);
    ASSERT_TRUE(status) << path << ": " << status.error();
    ASSERT_GE(reports.size(), 2u) << path;
    EXPECT_EQ(reports.back().second, kMiB + 1) << path;

    const auto paused =
        std::find_if(reports.begin(), reports.end(), [&](const auto& report) { return report.second == kMiB; });
    ASSERT_TRUE(paused != reports.end()) << path << ": the count before the pause never came";
    // If the pause's count is the first report, its delay is measured from the start of the
    // download.
    const milliseconds previous = paused == reports.begin() ? milliseconds(0) : std::prev(paused)->first;
    EXPECT_LT(paused->first - previous, milliseconds(350)) << path;
    // The last byte comes 1200 ms after the rest. A gap of more than 700 ms proves that the
    // earlier count was sent during the pause and not together with that byte.
    EXPECT_GT(reports.back().first - paused->first, milliseconds(700)) << path;
    // The final report is left out, because it is sent at completion and may follow the one before
    // it sooner. The bound is 99, not 100, because times are taken in the callback and cut to
    // whole milliseconds.
    for (size_t i = 1; i + 1 < reports.size(); ++i)
      EXPECT_GE(reports[i].first - reports[i - 1].first, milliseconds(99)) << path << " report " << i;
  }
}

// The texts the host builds around the system's error numbers read in English, even where the user's
// language gives the C library's own texts in another.
TEST_F(DownloadTest, ErrorTextsReadInEnglishWhateverTheLanguage) {
  const QByteArray language = qgetenv("LANGUAGE");
  // The name is copied into a string, because a later setlocale call may overwrite the buffer it
  // points to.
  const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
  qputenv("LANGUAGE", "ru");
  // The C library ignores LANGUAGE while the message locale is plain "C", so another locale has to
  // be chosen as well.
  std::setlocale(LC_MESSAGES, "C.UTF-8");
  // If strerror still answered in English, the checks below would pass without proving anything.
  ASSERT_STRNE(std::strerror(EISDIR), "Is a directory") << "the C library has no Russian texts here";

  testsrv::Route file;
  file.generated_size = 300 * 1024;
  server.route("/f", file);
  struct Case {
    const char* name;
    const char* folder;  // made beside the destination's name before the download
    bool small_file_limit;
    const char* text;  // %1: the destination
  };
  const Case cases[] = {
      {"part-is-a-folder", ".part/inside", false, "cannot create %1.part: Is a directory"},
      {"too-large", "", true, "cannot write %1.part: File too large"},
      {"destination-is-a-folder", "/inside", false, "cannot move the download to %1: Is a directory"},
  };
  // A write past the file size limit raises SIGXFSZ, which ends the process by default. When the
  // signal is ignored, the write fails with EFBIG and the download can report it.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit file_size{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &file_size), 0);
  rlimit small = file_size;
  // 64 KiB is less than the 300 KiB body, so the write must hit the limit. The hard limit stays as
  // it was, so the soft one can be raised again.
  small.rlim_cur = 64 * 1024;
  for (const Case& c : cases) {
    const QString path = dir.filePath(c.name);
    ASSERT_TRUE(fw::plugins::AdmittedPaths::shared().admit(path));
    if (*c.folder) {
      // The suffix is joined to the path as it is: ".part/inside" turns the part path into a
      // folder, and "/inside" does that to the destination.
      ASSERT_TRUE(QDir().mkpath(path + c.folder));
    }
    // The limit applies to the whole process, so it is lowered for this one download and raised
    // again before anything else is written.
    if (c.small_file_limit) setrlimit(RLIMIT_FSIZE, &small);
    auto a = download_to(server.url("/f"), path);
    if (c.small_file_limit) setrlimit(RLIMIT_FSIZE, &file_size);
    EXPECT_FALSE(a.resolved) << c.name;
    EXPECT_EQ(a.text, QString::fromUtf8(c.text).arg(path).toStdString()) << c.name;
    // isFile() instead of exists(), because in the first case the .part path is the folder this
    // test made, and that one stays.
    EXPECT_FALSE(QFileInfo(path + ".part").isFile()) << c.name;
  }
  std::signal(SIGXFSZ, previous_handler);
  std::setlocale(LC_MESSAGES, messages.c_str());
  language.isNull() ? qunsetenv("LANGUAGE") : qputenv("LANGUAGE", language);
}

}  // namespace
