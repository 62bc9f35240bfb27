// Answers page requests of the application's origin from the embedded table.
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <cctype>
#include <optional>

#include "assets.h"

namespace vyntra {
namespace {

// Returns -1 for a character that is no hex digit, which lets the decoder keep a malformed escape
// such as "%zz" as plain text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-escapes decoded; byte runs that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text) {
  // Bytes are collected first and read as UTF-8 only at the end, because one character may span
  // several escapes, as in "%C3%A9".
  QByteArray bytes;
  bytes.reserve(qsizetype(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.append(char(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.append(text[i]);
  }
  return QString::fromUtf8(bytes).toStdString();
}

// The query is cut off before decoding, so an escaped "%3F" stays part of the file name. One
// trailing slash is dropped, and the result has no leading slash: "/docs/?x=1" becomes "docs", and
// "/" becomes "index.html".
std::string normalise(std::string_view path) {
  // A query or fragment names no file.
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

// For "docs" this tries "/docs", "/docs.html" and "/docs/index.html" in that order, so an exact
// file wins over a page. The fallback is returned without checking that the table has it.
std::string resolve_key(const EmbeddedAssetTable& table, const std::string& path) {
  for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"})
    if (table.contains(key)) return key;
  return "/index.html";
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Splits on semicolons, then on white space; empty directives vanish. Order and repeated names are
// kept.
Directives parse_policy(const std::string& policy) {
  Directives directives;
  size_t start = 0;
  // When no semicolon is left, end is the text's length and start moves one past it, which ends
  // the loop.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::vector<std::string> words;
    size_t i = start;
    while (i < end) {
      while (i < end && std::isspace(static_cast<unsigned char>(policy[i]))) ++i;
      size_t j = i;
      while (j < end && !std::isspace(static_cast<unsigned char>(policy[j]))) ++j;
      if (j > i) words.emplace_back(policy.substr(i, j - i));
      i = j;
    }
    if (!words.empty())
      directives.emplace_back(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
    start = end + 1;
  }
  return directives;
}

std::string join_policy(const Directives& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& source : sources) out += " " + source;
  }
  return out;
}

// With nothing to admit, the directive is left alone and not created. Otherwise "default-src
// 'self'" with script nonce 5 gains "script-src 'self' 'nonce-5'". A new directive needs 'self'
// because browsers then stop falling back to default-src for that kind of content.
void extend_directive(Directives& directives, const std::string& name, const std::optional<uint64_t>& nonce,
                      const std::vector<std::string>& hashes) {
  if (!nonce && hashes.empty()) return;
  // The first directive of that name is extended, which is also the one browsers honour when a
  // policy repeats a name.
  auto it = std::find_if(directives.begin(), directives.end(), [&](const auto& d) { return d.first == name; });
  if (it == directives.end()) it = directives.insert(directives.end(), {name, {}});
  auto& sources = it->second;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.insert(sources.begin(), "'self'");
  if (nonce) sources.push_back("'nonce-" + std::to_string(*nonce) + "'");
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

// One fresh nonce for all of a placeholder's occurrences, or none when the
// page has none.
std::optional<uint64_t> replace_placeholder(QByteArray& page, const char* placeholder) {
  if (!page.contains(placeholder)) return std::nullopt;
  // Drawn from the system's generator because the nonce must be unpredictable. It is written in
  // decimal here and in the policy; the two texts must agree or the browser blocks the element.
  const uint64_t nonce = QRandomGenerator::system()->generate64();
  page.replace(placeholder, QByteArray::number(quint64(nonce)));
  return nonce;
}

}  // namespace

ServedAsset serve_asset(const EmbeddedAssetTable& table, const std::string& csp, const std::string& path,
                        const std::string& origin) {
  ServedAsset answer;
  // An unknown path ends up as the index page with status 200, so status 500 arises only when the
  // chosen key cannot be loaded.
  const std::string key = resolve_key(table, normalise(path));
  auto bytes = table.load(key);
  // Set before the load is checked, so the error answer carries the header too.
  if (!origin.empty()) answer.headers.emplace_back("Access-Control-Allow-Origin", origin);
  if (!bytes) {
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.body = QByteArray::fromStdString(bytes.error());
    return answer;
  }
  answer.body = std::move(*bytes);
  answer.content_type = asset_content_type(key, answer.body);

  // With an empty csp the page goes out unchanged, placeholders included. The page's body must be
  // edited before the policy is joined, since the nonces come from that step.
  if (ends_with(key, ".html") && !csp.empty()) {
    Directives directives = parse_policy(csp);
    const auto script_nonce = replace_placeholder(answer.body, kScriptNoncePlaceholder);
    const auto style_nonce = replace_placeholder(answer.body, kStyleNoncePlaceholder);
    extend_directive(directives, "script-src", script_nonce, table.policy_hashes(key));
    extend_directive(directives, "style-src", style_nonce, {});
    // Inserted at the front, so the policy precedes the origin header in the list.
    answer.headers.emplace(answer.headers.begin(), "Content-Security-Policy", join_policy(directives));
  }
  return answer;
}

}  // namespace vyntra
