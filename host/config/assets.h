#pragma once
// The web client, embedded brotli-compressed in the executable.
#include <QByteArray>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../framework/core/result.h"

namespace vyntra {

struct AssetEntry {
  std::string_view key;  // path under the origin, beginning with "/"
  const unsigned char* data;
  size_t size;  // compressed size
};

class EmbeddedAssetTable {
 public:
  EmbeddedAssetTable() = default;
  EmbeddedAssetTable(std::vector<AssetEntry> entries, std::vector<std::string> script_hashes,
                     std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes);

  // The decompressed file, or none when absent or damaged.
  std::optional<QByteArray> get(std::string_view key) const;
  // The same, with the reason when there is no file.
  fw::Result<QByteArray> load(std::string_view key) const;
  bool contains(std::string_view key) const;
  const std::vector<AssetEntry>& entries() const { return entries_; }
  // The global script hashes, then the page's inline hashes.
  std::vector<std::string> policy_hashes(std::string_view key) const;

 private:
  std::vector<AssetEntry> entries_;
  std::vector<std::string> script_hashes_;
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes_;
  std::map<std::string, size_t, std::less<>> index_;  // key -> position in entries_
};

// The table generated from dist/ at build time.
EmbeddedAssetTable embedded_assets();

struct ServedAsset {
  int status = 200;
  std::string content_type;
  QByteArray body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Placeholders in a page that each response replaces by a fresh nonce, which
// the page's policy then admits.
inline constexpr const char* kScriptNoncePlaceholder = "__VYNTRA_SCRIPT_NONCE__";
inline constexpr const char* kStyleNoncePlaceholder = "__VYNTRA_STYLE_NONCE__";

// The media type of a file: from its leading bytes where they identify one,
// else from the key's extension.
std::string asset_content_type(std::string_view key, const QByteArray& bytes);

// Answers a request for a path of the application's origin. The path may
// still be percent-encoded; a query or fragment is ignored. Unknown paths
// serve "/index.html". `headers` holds Content-Security-Policy (pages only)
// and Access-Control-Allow-Origin.
ServedAsset serve_asset(const EmbeddedAssetTable& table, const std::string& csp, const std::string& path,
                        const std::string& origin);

}  // namespace vyntra
