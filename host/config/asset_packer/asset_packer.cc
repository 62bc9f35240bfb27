// Build-time tool: compresses every file of the web build with brotli into one
// blob that the assembler includes, and writes the table that describes it.
//
//   vyntra_asset_packer <dist-dir> <output-dir>
//
// Writes <output-dir>/assets.bin, embedded_assets.S and embedded_assets_table.cpp.
#include <brotli/encode.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

namespace {

struct Asset {
  std::string key;  // "/" + path under dist/
  QByteArray plain;
  QByteArray packed;
  size_t offset = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "vyntra_asset_packer: %s\n", what.c_str());
  std::exit(1);
}

QByteArray compress(const QByteArray& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(size_t(plain.size()));
  if (size == 0) size = size_t(plain.size()) + 1024;
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  const int window = plain.size() > (1 << 22) ? BROTLI_MAX_WINDOW_BITS : BROTLI_DEFAULT_WINDOW;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window, BROTLI_MODE_GENERIC, size_t(plain.size()),
                             reinterpret_cast<const uint8_t*>(plain.constData()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    fail("brotli compression failed");
  out.resize(qsizetype(size));
  return out;
}

std::string policy_hash(const QByteArray& bytes) {
  return "'sha256-" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64().toStdString() + "'";
}

// The bodies of a page's inline <script> elements (those without src).
std::vector<QByteArray> inline_scripts(const QByteArray& page) {
  std::vector<QByteArray> scripts;
  const QByteArray lower = page.toLower();
  qsizetype at = 0;
  while ((at = lower.indexOf("<script", at)) >= 0) {
    const qsizetype tag_end = lower.indexOf('>', at);
    if (tag_end < 0) break;
    const QByteArray tag = lower.mid(at, tag_end - at);
    const qsizetype close = lower.indexOf("</script", tag_end);
    if (close < 0) break;
    const bool external = tag.contains(" src=") || tag.contains("\tsrc=") || tag.contains("\nsrc=");
    if (!external && close > tag_end + 1) scripts.push_back(page.mid(tag_end + 1, close - tag_end - 1));
    at = close;
  }
  return scripts;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void write_file(const QString& path, const QByteArray& content) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
    fail("cannot write " + path.toStdString());
}

}  // namespace

// Every file under `root`, keyed by its path below it.
void add_folder(const QDir& root, std::vector<Asset>& assets) {
  QDirIterator it(root.absolutePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail("cannot read " + path.toStdString());
    Asset asset;
    asset.key = '/';
    asset.key += root.relativeFilePath(path).toStdString();
    asset.plain = file.readAll();
    assets.push_back(std::move(asset));
  }
}

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: vyntra_asset_packer <dist-dir> <output-dir> [<extra-dir>...]");
  const QDir dist(QString::fromLocal8Bit(argv[1]));
  const QString out_dir = QString::fromLocal8Bit(argv[2]);
  if (!QDir().mkpath(out_dir)) fail("cannot create " + out_dir.toStdString());

  std::vector<Asset> assets;
  if (dist.exists()) {
    add_folder(dist, assets);
  } else {
    std::fprintf(stderr, "vyntra_asset_packer: warning: %s does not exist; the table is empty\n", argv[1]);
  }
  // Extra folders (a test build's page fixtures) add files of their own.
  for (int i = 3; i < argc; ++i) add_folder(QDir(QString::fromLocal8Bit(argv[i])), assets);
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });

  std::vector<std::future<QByteArray>> jobs;
  for (const Asset& asset : assets) jobs.push_back(std::async(std::launch::async, compress, asset.plain));
  QByteArray blob;
  for (size_t i = 0; i < assets.size(); ++i) {
    assets[i].packed = jobs[i].get();
    assets[i].offset = size_t(blob.size());
    blob += assets[i].packed;
  }

  const QString blob_path = QDir(out_dir).absoluteFilePath("assets.bin");
  write_file(blob_path, blob);

  std::string assembly;
  assembly += "  .section .rodata.vyntra_assets,\"a\"\n";
  assembly += "  .balign 16\n";
  assembly += "  .globl vyntra_asset_blob\n";
  assembly += "vyntra_asset_blob:\n";
  if (!blob.isEmpty()) assembly += "  .incbin " + cpp_string(blob_path.toStdString()) + "\n";
  assembly += "  .byte 0\n";  // the symbol stays valid for an empty table
  assembly += "  .section .note.GNU-stack,\"\",@progbits\n";
  write_file(QDir(out_dir).absoluteFilePath("embedded_assets.S"), QByteArray::fromStdString(assembly));

  std::string table;
  table += "// Generated from the web build; do not edit.\n";
  table += "#include \"config/assets.h\"\n\n";
  table += "extern \"C\" const unsigned char vyntra_asset_blob[];\n\n";
  table += "namespace vyntra {\n\n";
  table += "EmbeddedAssetTable embedded_assets() {\n";
  table += "  std::vector<AssetEntry> entries = {\n";
  for (const Asset& asset : assets)
    table += "      {" + cpp_string(asset.key) + ", vyntra_asset_blob + " + std::to_string(asset.offset) + ", " +
             std::to_string(asset.packed.size()) + "},\n";
  table += "  };\n";
  table += "  std::vector<std::string> script_hashes = {\n";
  for (const Asset& asset : assets)
    if (ends_with(asset.key, ".js")) table += "      " + cpp_string(policy_hash(asset.plain)) + ",\n";
  table += "  };\n";
  table += "  std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes = {\n";
  for (const Asset& asset : assets) {
    if (!ends_with(asset.key, ".html")) continue;
    table += "      {" + cpp_string(asset.key) + ", {";
    for (const QByteArray& script : inline_scripts(asset.plain)) table += cpp_string(policy_hash(script)) + ", ";
    table += "}},\n";
  }
  table += "  };\n";
  table += "  return EmbeddedAssetTable(std::move(entries), std::move(script_hashes), std::move(inline_hashes));\n";
  table += "}\n\n}  // namespace vyntra\n";
  write_file(QDir(out_dir).absoluteFilePath("embedded_assets_table.cpp"), QByteArray::fromStdString(table));
  return 0;
}
