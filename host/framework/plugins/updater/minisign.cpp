/*
 * Reads minisign public keys and signatures and checks update data against them with libsodium.
 * The parsers accept only exact line counts and decoded sizes before they copy bytes into fixed
 * arrays. verify() then needs three things to hold: the key ids match, the file signature fits the
 * data, and the global signature fits the file signature together with the trusted comment. The
 * two Base64 entry points unwrap a whole key or signature file that was encoded once more as a
 * single string.
 */
#include "minisign.h"

#include <sodium.h>

#include <QList>
#include <algorithm>
#include <cstring>

namespace fw::plugins::updater {
namespace {

constexpr char kUntrustedPrefix[] = "untrusted comment: ";
constexpr char kTrustedPrefix[] = "trusted comment: ";

// sodium_init() returns 1 when the library is already set up, so only a negative value is a
// failure. The static runs it once, even with several threads.
bool ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits into lines, dropping a trailing "\r" from each and a final empty line.
QList<QByteArray> lines_of(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  for (auto& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  // "a\r\nb\n\n" gives "a" and "b". Empty text gives an empty list, so callers must check the
  // count before they index.
  return lines;
}

// Surrounding white space is allowed, but any other invalid character fails the decoding instead
// of being skipped.
fw::Result<QByteArray> decode_base64(const QByteArray& text) {
  auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return fw::Error{"not valid Base64"};
  return *decoded;
}

// Does no bounds check: the caller must know that `from` holds at least offset + N bytes. The
// parsers' size checks ensure it.
template <size_t N>
void copy_into(std::array<uint8_t, N>& out, const QByteArray& from, qsizetype offset) {
  std::memcpy(out.data(), from.constData() + offset, N);
}

}  // namespace

fw::Result<MinisignPublicKey> parse_public_key_file(const QByteArray& text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].startsWith(kUntrustedPrefix)) {
    return fw::Error{"the update public key is malformed: expected a comment line and a key line"};
  }
  auto raw = decode_base64(lines[1]);
  // 42 bytes: the algorithm in 0 to 1, the key id in 2 to 9 and the key in 10 to 41.
  if (!raw || raw->size() != 2 + 8 + 32) return fw::Error{"the update public key is malformed"};
  if (!raw->startsWith("Ed")) return fw::Error{"the update public key uses an unknown algorithm"};
  MinisignPublicKey key;
  copy_into(key.key_id, *raw, 2);
  copy_into(key.key, *raw, 10);
  return key;
}

// The key line inside is Base64 as well, so the key itself is decoded twice: here as part of the
// file and again in parse_public_key_file().
fw::Result<MinisignPublicKey> parse_public_key_setting(const std::string& base64) {
  if (base64.empty()) return fw::Error{"no update public key is configured"};
  auto text = decode_base64(QByteArray::fromStdString(base64));
  if (!text) return fw::Error{"the update public key is not valid Base64"};
  return parse_public_key_file(*text);
}

// The lines are, in order, the untrusted comment, the file signature, the trusted comment and the
// global signature. The text of the untrusted comment is not kept.
fw::Result<MinisignSignature> parse_signature_file(const QByteArray& text) {
  auto lines = lines_of(text);
  if (lines.size() != 4) return fw::Error{"the update signature is malformed: expected four lines"};
  if (!lines[0].startsWith(kUntrustedPrefix)) {
    return fw::Error{"the update signature is malformed: no untrusted comment"};
  }
  if (!lines[2].startsWith(kTrustedPrefix)) {
    return fw::Error{"the update signature is malformed: no trusted comment"};
  }
  auto sig = decode_base64(lines[1]);
  // 74 bytes: the algorithm, the key id and, from byte 10 on, the 64-byte signature.
  if (!sig || sig->size() != 2 + 8 + 64) return fw::Error{"the update signature is malformed"};
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return fw::Error{"the update signature is malformed: bad global signature"};

  MinisignSignature out;
  // The case of the second letter decides: "ED" signs a hash of the data, "Ed" the data itself.
  if (sig->startsWith("ED")) {
    out.prehashed = true;
  } else if (sig->startsWith("Ed")) {
    out.prehashed = false;
  } else {
    return fw::Error{"the update signature uses an unknown algorithm"};
  }
  copy_into(out.key_id, *sig, 2);
  copy_into(out.signature, *sig, 10);
  // sizeof counts the closing zero, so 18 - 1 = 17 characters are cut. The rest must stay byte for
  // byte as it is, because the global signature covers it.
  out.trusted_comment = lines[2].mid(qsizetype(sizeof(kTrustedPrefix) - 1));
  copy_into(out.global_signature, *global, 0);
  return out;
}

fw::Status verify(const QByteArray& data, const MinisignSignature& signature, const MinisignPublicKey& key) {
  if (!ensure_sodium()) return fw::Status::failure("the signature library could not start");
  // The ids only tell which key was used and allow a clear message; the proof is in the signature
  // checks below.
  if (signature.key_id != key.key_id) {
    return fw::Status::failure("the update is signed by a different key than the trusted one");
  }

  int verified;
  if (signature.prehashed) {
    // The signature covers this unkeyed 64-byte BLAKE2b hash, so its length must stay at the
    // maximum to match what the signer hashed.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(),
                                           reinterpret_cast<const unsigned char*>(data.constData()),
                                           static_cast<unsigned long long>(data.size()), key.key.data());
  }
  if (verified != 0) return fw::Status::failure("the update package's signature is not valid");

  // The global signature covers the file signature and the trusted comment.
  QByteArray signed_comment(reinterpret_cast<const char*>(signature.signature.data()), 64);
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.constData()),
                                  static_cast<unsigned long long>(signed_comment.size()), key.key.data()) != 0) {
    return fw::Status::failure("the update signature's trusted comment is not authentic");
  }
  return fw::Status::success();
}

fw::Status verify_base64_signature(const QByteArray& data, const std::string& signature_base64,
                                   const MinisignPublicKey& key) {
  // Tested on its own so that a missing signature gets its own message; empty text would decode
  // without error and be called malformed.
  if (signature_base64.empty()) return fw::Status::failure("the update has no signature");
  auto text = decode_base64(QByteArray::fromStdString(signature_base64));
  if (!text) return fw::Status::failure("the update signature is not valid Base64");
  auto signature = parse_signature_file(*text);
  if (!signature) return fw::Status::failure(signature.error());
  return verify(data, *signature, key);
}

}  // namespace fw::plugins::updater
