/*
 * Looks up files packed into the program as separate brotli streams and unpacks them afresh on
 * each load. The table keeps pointers to the packed bytes, so those must outlive it, and its index
 * leads from a key to an entry. get is load without the error text. Beside the files the table
 * holds script hashes for the page policy, and a separate function names a file's content type
 * from its bytes first and its key second.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vyntra {
namespace {

// Size of both stack buffers in decompress; it affects the number of decoder calls, not the
// result.
constexpr size_t kChunk = 4096;

// Lets unique_ptr free the decoder on every return path of decompress.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The whole brotli stream, read and written through 4,096-byte buffers.
fw::Result<QByteArray> decompress(const unsigned char* data, size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return fw::Error{"out of memory"};
  QByteArray out;
  // Only a first guess from the packed size; append grows the array as needed.
  out.reserve(qsizetype(size));
  uint8_t input[kChunk];
  uint8_t output[kChunk];
  size_t consumed = 0;
  size_t available_in = 0;
  const uint8_t* next_in = input;
  for (;;) {
    // Refills only once the decoder has used up the buffer, since an earlier refill would
    // overwrite unread bytes. A stream of 10,000 bytes goes in as 4,096, 4,096 and 1,808.
    if (available_in == 0 && consumed < size) {
      available_in = std::min(kChunk, size - consumed);
      std::copy_n(data + consumed, available_in, input);
      consumed += available_in;
      next_in = input;
    }
    size_t available_out = kChunk;
    uint8_t* next_out = output;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is the space left over, so the difference is what was written. This comes
    // before the switch because the call that reports success can also deliver the last bytes.
    out.append(reinterpret_cast<const char*>(output), qsizetype(kChunk - available_out));
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The entry's size must match the stream exactly: neither the buffer nor the source may
        // have bytes left.
        if (available_in != 0 || consumed != size) return fw::Error{"data after the end of the stream"};
        return out;
      // The next turn offers an empty output buffer and leaves the unread input where it is.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // With everything handed over, another turn could add nothing and the loop would not end.
        // An entry of size 0 ends here too.
        if (consumed == size) return fw::Error{"the stream is truncated"};
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fw::Error{BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))};
    }
  }
}

bool starts_with(const QByteArray& bytes, std::string_view prefix) {
  // The length is compared first, so a file shorter than the prefix is not read past its end.
  return bytes.size() >= qsizetype(prefix.size()) && std::equal(prefix.begin(), prefix.end(), bytes.constData());
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only signatures that cannot be mistaken for text.
const char* sniffed_type(const QByteArray& bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x1f\x8b"sv)) return "application/gzip";
  // The sv suffix keeps the length of a literal that begins with a zero byte; as a plain C string
  // it would be empty and match every file.
  if (starts_with(bytes, "\0asm"sv)) return "application/wasm";
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with(bytes, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold a length, so the format name starts at 8. In a shorter file
  // mid returns fewer bytes and the comparison fails.
  if (starts_with(bytes, "RIFF"sv) && bytes.mid(8, 4) == "WEBP") return "image/webp";
  if (starts_with(bytes, "RIFF"sv) && bytes.mid(8, 4) == "WAVE") return "audio/wav";
  if (starts_with(bytes, "OggS"sv)) return "audio/ogg";
  if (starts_with(bytes, "wOF2"sv)) return "font/woff2";
  if (starts_with(bytes, "wOFF"sv)) return "font/woff";
  if (starts_with(bytes, "%PDF-"sv)) return "application/pdf";
  if (starts_with(bytes, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with(bytes, "\0\0\1\0"sv)) return "image/x-icon";
  return nullptr;
}

const char* type_from_extension(std::string_view key) {
  static const std::pair<std::string_view, const char*> kTypes[] = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".gz", "application/gzip"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".avif", "image/avif"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
      {".txt", "text/plain"},
      {".xml", "application/xml"},
      {".onnx", "application/octet-stream"},
      {".bin", "application/octet-stream"},
      {".tar", "application/x-tar"},
      {".zip", "application/zip"},
      {".pdf", "application/pdf"},
  };
  const size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::string lower(name);
  // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
  // the cast.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Each extension starts with its only dot, so at most one can match and the order does not
  // matter: "app.mjs" does not end in ".js".
  for (const auto& [extension, type] : kTypes)
    if (ends_with(lower, extension)) return type;
  return nullptr;
}

}  // namespace

EmbeddedAssetTable::EmbeddedAssetTable(std::vector<AssetEntry> entries, std::vector<std::string> script_hashes,
                                       std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes)
    : entries_(std::move(entries)), script_hashes_(std::move(script_hashes)), inline_hashes_(std::move(inline_hashes)) {
  // Reads the member because the parameter has been moved from. The index stores positions, so
  // entries_ must not be reordered afterwards.
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(std::string(entries_[i].key), i);
}

bool EmbeddedAssetTable::contains(std::string_view key) const { return index_.find(key) != index_.end(); }

fw::Result<QByteArray> EmbeddedAssetTable::load(std::string_view key) const {
  const auto it = index_.find(key);
  if (it == index_.end()) return fw::Error{"asset " + std::string(key) + " not found"};
  const AssetEntry& entry = entries_[it->second];
  auto bytes = decompress(entry.data, entry.size);
  // Adds the key to the decoder's message, which keeps a damaged asset distinct from one that was
  // not found.
  if (!bytes) return fw::Error{"asset " + std::string(key) + " is damaged: " + bytes.error()};
  return bytes;
}

std::optional<QByteArray> EmbeddedAssetTable::get(std::string_view key) const {
  auto bytes = load(key);
  if (!bytes) return std::nullopt;
  // Moves the unpacked bytes out of the result instead of copying the whole file.
  return std::move(*bytes);
}

// Every key gets the hashes of all script files, and a page also gets those of its own inline
// scripts. With three script files and two inline scripts, that page gets five hashes and an
// unknown key three.
std::vector<std::string> EmbeddedAssetTable::policy_hashes(std::string_view key) const {
  std::vector<std::string> hashes = script_hashes_;
  for (const auto& [page, page_hashes] : inline_hashes_)
    if (page == key) hashes.insert(hashes.end(), page_hashes.begin(), page_hashes.end());
  return hashes;
}

std::string asset_content_type(std::string_view key, const QByteArray& bytes) {
  // The bytes win over the name, so a PNG stored as "/a.jpg" is still image/png. Text formats such
  // as CSS and SVG have no signature here and depend on their extension.
  if (const char* type = sniffed_type(bytes)) return type;
  if (const char* type = type_from_extension(key)) return type;
  return "application/octet-stream";
}

}  // namespace vyntra
