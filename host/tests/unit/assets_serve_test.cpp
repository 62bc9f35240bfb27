/*
 * Checks how a request path becomes a response: lookup with its fallbacks, content type, policy
 * header, nonces and the answer for damaged data. The Fixture compresses a small set of files in
 * memory and hands out tables over them, and the tests pass those tables to serve_asset or query
 * them directly. A table's entries point into the strings of its Fixture, so the Fixture has to
 * outlive the table. No web build is needed.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <deque>
#include <map>

#include "config/assets.h"

namespace {

using vyntra::AssetEntry;
using vyntra::EmbeddedAssetTable;
using vyntra::ServedAsset;

// `size` goes in as the capacity of the buffer and comes back as the length written, so the string
// is cut to it afterwards. A failed compression marks the running test as failed but does not stop
// it.
std::string compress(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 64;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Poorly compressible text, so that both the stored and the unpacked stream
// span many 4,096-byte buffers.
std::string noise(size_t size) {
  // A linear congruential generator with a fixed seed, so the text is the same on each run. The
  // product wraps at 32 bits by design, and the upper half is used because the low bits repeat
  // quickly. The first step gives x = 3554416254, whose upper half 54236 is 0 modulo 26, so the
  // text begins with 'a'.
  std::string out;
  uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += char('a' + (x >> 16) % 26);
  }
  return out;
}

const std::string kPage = "<!doctype html><html lang=\"ru\"><head></head><body><div id=\"root\"></div></body></html>";
// Two script placeholders and one style placeholder, in this order; the nonce test relies on both
// the count and the order.
const std::string kNoncePage =
    "<!doctype html><script nonce=\"__VYNTRA_SCRIPT_NONCE__\">a()</script>"
    "<script nonce=\"__VYNTRA_SCRIPT_NONCE__\">b()</script><style nonce=\"__VYNTRA_STYLE_NONCE__\"></style>";
// The length of 10 is needed because the header holds zero bytes, and a plain C string would end
// after the third byte. "payload" is not valid compressed data, so a server that tried to unpack
// this file would not return these bytes.
const std::string kGzip = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "payload";
const std::string kBig = noise(300000);

// A table built the way the build does it: keys with brotli streams.
class Fixture {
 public:
  // The order of the calls matters: GetEntriesAndPolicyHashes expects /index.html first and
  // /about.html second.
  Fixture() {
    add("/index.html", compress(kPage));
    add("/about.html", compress("<!doctype html><p>about</p>"));
    add("/docs/index.html", compress("<!doctype html><p>docs</p>"));
    add("/nonce.html", compress(kNoncePage));
    add("/assets/app.js", compress("export const a = 1;\n"));
    add("/assets/style.css", compress("body{margin:0}"));
    add("/logo.svg", compress("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"));
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once.
    add("/assets/rt.wasm", compress(std::string("\0asm\1\0\0\0", 8)));
    add("/assets/model.tar.gz", compress(kGzip));
    // Starts with the PNG signature under a .bin name, to set the leading bytes against the
    // extension.
    add("/assets/picture.bin", compress(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    add("/fonts/a.woff2", compress("wOF2...."));
    add("/data.json", compress("{}"));
    add("/unknown.xyz", compress("?"));
    // The literal is split because "b" and "e" are hex digits and would be read as part of the
    // \xbc escape.
    add("/\xc3\xbc"
        "ber.txt",
        compress("umlaut"));
    add("/big.txt", compress(kBig));
    // Three kinds of damage follow: data that is no brotli stream, a stream cut in half, and a
    // complete stream with extra bytes after it.
    add("/broken.js", "this is not a brotli stream at all");
    const std::string whole = compress(kBig);
    add("/truncated.css", whole.substr(0, whole.size() / 2));
    add("/trailing.css", compress("x") + "garbage");
  }

  // The first argument holds script hashes shared by the pages, the second adds inline hashes by
  // page key. /index.html is listed with none of its own, so it gets the shared two, while
  // /nonce.html gets three.
  EmbeddedAssetTable table(std::vector<std::string> script_hashes = {"'sha256-one'", "'sha256-two'"},
                           std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes = {
                               {"/index.html", {}}, {"/nonce.html", {"'sha256-inline'"}}}) const {
    return EmbeddedAssetTable(entries_, std::move(script_hashes), std::move(inline_hashes));
  }

 private:
  // The entry must be built from the stored copies, not from the parameters, which may be
  // temporaries that die after the call. A deque does not move its elements on push_back; in a
  // vector, growth would move the strings and leave earlier entries dangling.
  void add(const std::string& key, const std::string& stored) {
    keys_.push_back(key);
    data_.push_back(stored);
    entries_.push_back(
        {keys_.back(), reinterpret_cast<const unsigned char*>(data_.back().data()), data_.back().size()});
  }
  std::deque<std::string> keys_, data_;  // stable addresses for the entries
  std::vector<AssetEntry> entries_;
};

const char* kPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'";

// Copies the header list into a map for lookup by name. Being a temporary, it lets operator[]
// yield an empty string for a missing header, which then fails the comparison.
std::map<std::string, std::string> headers(const ServedAsset& a) { return {a.headers.begin(), a.headers.end()}; }

TEST(AssetServing, LookupChainAndContentTypes) {
  const Fixture fixture;
  const auto table = fixture.table();
  struct Case {
    std::string path, body_start, type;
  };
  // The rows follow the lookup chain. The query is cut off, escapes are decoded, and a trailing
  // slash is ignored. "/about" finds /about.html and "/docs" finds /docs/index.html. A path that
  // matches nothing gets the index page with status 200, even "/a/b/c.png", so that routes handled
  // inside the page work on reload. The invalid escape "%ZZ" ends up there as well.
  const Case cases[] = {
      {"/", "<!doctype html><html lang", "text/html"},
      {"", "<!doctype html><html lang", "text/html"},
      {"/index.html", "<!doctype html><html lang", "text/html"},
      {"/settings", "<!doctype html><html lang", "text/html"},
      {"/settings/", "<!doctype html><html lang", "text/html"},
      {"/a/b/c.png", "<!doctype html><html lang", "text/html"},
      {"/index.html?viewer=1&who=x", "<!doctype html><html lang", "text/html"},
      {"/about", "<!doctype html><p>about", "text/html"},
      {"/about/", "<!doctype html><p>about", "text/html"},
      {"/docs", "<!doctype html><p>docs", "text/html"},
      {"/docs/", "<!doctype html><p>docs", "text/html"},
      {"/assets/app.js", "export const", "text/javascript"},
      {"/assets/%61pp.js", "export const", "text/javascript"},
      {"/assets/style.css", "body{", "text/css"},
      {"/logo.svg", "<svg", "image/svg+xml"},
      {"/assets/rt.wasm", std::string("\0asm", 4), "application/wasm"},
      {"/assets/model.tar.gz", "\x1f\x8b", "application/gzip"},
      {"/assets/picture.bin", "\x89PNG", "image/png"},  // leading bytes win over the extension
      {"/fonts/a.woff2", "wOF2", "font/woff2"},
      {"/data.json", "{}", "application/json"},
      {"/unknown.xyz", "?", "application/octet-stream"},
      {"/%C3%BCber.txt", "umlaut", "text/plain"},
      {"/%C3%BCber.txt%ZZ", "<!doctype html><html lang", "text/html"},
  };
  for (const auto& c : cases) {
    const ServedAsset a = vyntra::serve_asset(table, kPolicy, c.path, "vyntra://localhost");
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.content_type, c.type) << c.path;
    // Compares just the start of the body, enough to tell which file was chosen.
    EXPECT_TRUE(a.body.startsWith(QByteArray::fromStdString(c.body_start))) << c.path << ": " << a.body.toStdString();
    EXPECT_EQ(headers(a)["Access-Control-Allow-Origin"], "vyntra://localhost") << c.path;
  }
}

TEST(AssetServing, GzipFileIsServedAsStored) {
  const Fixture fixture;
  // The gzip file is itself the asset: the brotli layer of the table comes off, the gzip layer
  // stays.
  const ServedAsset a = vyntra::serve_asset(fixture.table(), kPolicy, "/assets/model.tar.gz", "o");
  EXPECT_EQ(a.body.toStdString(), kGzip);
  EXPECT_EQ(uint8_t(a.body[0]), 31);
  EXPECT_EQ(uint8_t(a.body[1]), 139);
  // With a Content-Encoding of gzip the web view would unpack the body, and the page would not
  // receive the file it asked for.
  EXPECT_FALSE(headers(a).count("Content-Encoding"));
}

TEST(AssetServing, PolicyHeaderOnlyOnPagesWithScriptHashes) {
  const Fixture fixture;
  const auto table = fixture.table();
  const auto page = headers(vyntra::serve_asset(table, kPolicy, "/", "o"));
  // The hashes are appended to script-src alone; the other directives keep their text and order.
  EXPECT_EQ(page.at("Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-one' 'sha256-two'; "
            "style-src 'self' 'unsafe-inline'");
  // Scripts, styles, images and wasm get no policy header even though one is configured.
  for (const char* path : {"/assets/app.js", "/assets/style.css", "/logo.svg", "/assets/rt.wasm"})
    EXPECT_FALSE(headers(vyntra::serve_asset(table, kPolicy, path, "o")).count("Content-Security-Policy")) << path;
  // No policy configured: no header.
  EXPECT_FALSE(headers(vyntra::serve_asset(table, "", "/", "o")).count("Content-Security-Policy"));
  // 'self' is made sure of before the hashes.
  EXPECT_EQ(headers(vyntra::serve_asset(table, "script-src 'wasm-unsafe-eval';default-src 'none'", "/", "o"))
                .at("Content-Security-Policy"),
            "script-src 'self' 'wasm-unsafe-eval' 'sha256-one' 'sha256-two'; default-src 'none'");
  // Without hashes or nonces the policy passes through unchanged.
  const auto bare = fixture.table({}, {});
  // With nothing to add, 'none' must stay alone: adding 'self' next to it would turn a ban on
  // scripts into a permission.
  EXPECT_EQ(headers(vyntra::serve_asset(bare, "script-src 'none'", "/", "o")).at("Content-Security-Policy"),
            "script-src 'none'");
}

// The path "/nonce" reaches /nonce.html through the lookup chain, and its placeholders must be
// replaced in the body and matched in the header.
TEST(AssetServing, NoncePlaceholdersGetOneFreshNumberPerResponse) {
  const Fixture fixture;
  const auto table = fixture.table();
  const ServedAsset a = vyntra::serve_asset(table, kPolicy, "/nonce", "o");
  const std::string body = a.body.toStdString();
  EXPECT_EQ(body.find("__VYNTRA_"), std::string::npos);
  const QRegularExpression nonce("nonce=\"(\\d+)\"");
  std::vector<std::string> found;
  for (auto it = nonce.globalMatch(a.body); it.hasNext();) found.push_back(it.next().captured(1).toStdString());
  // An ASSERT, because the indexes 0 to 2 used below need three matches: the two scripts, then the
  // style.
  ASSERT_EQ(found.size(), 3u);
  // Both script tags share one number, so a single 'nonce-' source in script-src covers them.
  EXPECT_EQ(found[0], found[1]);
  const auto policy = headers(a).at("Content-Security-Policy");
  // Fixes the order of what is added: the nonce, the shared script hashes, then the inline hashes
  // of this page.
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'nonce-" + found[0] +
                        "' 'sha256-one' 'sha256-two' 'sha256-inline'"),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + found[2] + "'"), std::string::npos) << policy;
  const ServedAsset again = vyntra::serve_asset(table, kPolicy, "/nonce", "o");
  // The same page asked for twice must differ, which can only come from newly drawn nonces.
  EXPECT_NE(again.body, a.body);
}

TEST(AssetServing, DamagedEntryAnswers500WithItsError) {
  const Fixture fixture;
  const auto table = fixture.table();
  // An entry that exists but cannot be unpacked must not fall back to the index page, since a
  // script or style request would then receive HTML with status 200.
  for (const char* key : {"/broken.js", "/truncated.css", "/trailing.css"}) {
    const ServedAsset a = vyntra::serve_asset(table, kPolicy, key, "o");
    EXPECT_EQ(a.status, 500) << key;
    EXPECT_EQ(a.content_type, "text/plain");
    EXPECT_TRUE(a.body.startsWith(QByteArray("asset ") + key + " is damaged: ")) << a.body.toStdString();
    // Direct lookup reports damage in the same way as a missing key; the reason is found only in
    // the served answer.
    EXPECT_FALSE(table.get(key).has_value());
  }
  // With an empty table the fallback itself is missing, so the message names /index.html, the last
  // key tried, and not "/".
  const ServedAsset empty = vyntra::serve_asset(EmbeddedAssetTable(), kPolicy, "/", "o");
  EXPECT_EQ(empty.status, 500);
  EXPECT_EQ(empty.body, "asset /index.html not found");
}

TEST(AssetTable, GetEntriesAndPolicyHashes) {
  const Fixture fixture;
  const auto table = fixture.table();
  // 300,000 bytes fill 73 buffers of 4,096 and part of a 74th, so this fails if unpacking loses or
  // repeats data where buffers meet.
  EXPECT_EQ(table.get("/big.txt")->toStdString(), kBig);
  // Unlike serve_asset, get() takes exact keys and has no fallback to the index page.
  EXPECT_FALSE(table.get("/nope").has_value());
  EXPECT_FALSE(table.get("index.html").has_value());  // keys begin with "/"
  EXPECT_TRUE(table.contains("/logo.svg"));
  ASSERT_FALSE(table.entries().empty());
  // Entries keep the order they were given in; sorted by key, /about.html would come first.
  EXPECT_EQ(table.entries().front().key, "/index.html");
  EXPECT_EQ(table.entries()[1].key, "/about.html");
  EXPECT_EQ(table.policy_hashes("/index.html"), (std::vector<std::string>{"'sha256-one'", "'sha256-two'"}));
  // The shared hashes come first and the page's inline hash last, the same order as in the policy
  // header.
  EXPECT_EQ(table.policy_hashes("/nonce.html"),
            (std::vector<std::string>{"'sha256-one'", "'sha256-two'", "'sha256-inline'"}));
  // A copy still answers: the lookup does not point into the original.
  const EmbeddedAssetTable copy = table;
  EXPECT_EQ(copy.get("/assets/app.js")->toStdString(), "export const a = 1;\n");
}

}  // namespace
