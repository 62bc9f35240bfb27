#pragma once
// The web client, embedded brotli-compressed in the executable.
#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  bool contains(std::string_view key) const;
  const std::vector<AssetEntry>& entries() const { return entries_; }
  // The global script hashes, then the page's inline hashes.
  std::vector<std::string> policy_hashes(std::string_view key) const;

 private:
  std::vector<AssetEntry> entries_;
  std::vector<std::string> script_hashes_;
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes_;
};

// The table generated from dist/ at build time.
EmbeddedAssetTable embedded_assets();

struct ServedAsset {
  int status = 200;
  std::string content_type;
  QByteArray body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request for a path of the application's origin.
ServedAsset serve_asset(const EmbeddedAssetTable& table, const std::string& csp, const std::string& path,
                        const std::string& origin);

}  // namespace vyntra
