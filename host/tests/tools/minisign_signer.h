/*
 * Builds and reads minisign's text formats in memory on top of libsodium's Ed25519 and BLAKE2b.
 * generate_keypair lays out both key files, parse_secret_key_file takes the key id and secret key
 * back out of the second, and sign turns these into signature text. The writer and the parser
 * share fixed byte offsets, so a change to the layout in one must be made in the other. Nothing
 * here touches the disk; callers pass and receive file contents.
 */
#pragma once
// Test-only minisign key generation and signing (unencrypted secret keys).
// Shared by the minisign_tool program and the unit tests.
#include <sodium.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace minisign_test {

struct KeyPair {
  QByteArray public_key_file;  // "untrusted comment: ...\n<base64>\n"
  QByteArray secret_key_file;  // "untrusted comment: ...\n<base64>\n"
};

inline QByteArray key_id_hex(const unsigned char* key_id) {
  // Shown as the little-endian 64-bit number, as minisign does.
  QByteArray hex;
  // Walks from the last byte to the first and pads each to two digits: bytes 01 02 03 04 05 06 07
  // 08 give "0807060504030201".
  for (int i = 7; i >= 0; --i) hex += QByteArray::number(key_id[i], 16).rightJustified(2, '0').toUpper();
  return hex;
}

inline KeyPair generate_keypair() {
  // sodium_init returns 0 the first time and 1 when it has already run, so making several key
  // pairs in one process works; only a negative result is a failure.
  if (sodium_init() < 0) std::abort();
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::array<unsigned char, 8> key_id{};
  crypto_sign_keypair(pk.data(), sk.data());
  randombytes_buf(key_id.data(), key_id.size());

  // The public key record is 42 bytes: 2 of algorithm, 8 of key id and 32 of key.
  QByteArray pub = "Ed";
  pub.append(reinterpret_cast<const char*>(key_id.data()), 8);
  pub.append(reinterpret_cast<const char*>(pk.data()), pk.size());

  // sig_alg, kdf_alg (none), chk_alg, salt, opslimit, memlimit, key id, secret key, checksum.
  QByteArray sec = "Ed";
  sec.append(2, '\0');
  sec.append("B2");
  // Salt (32), opslimit (8) and memlimit (8) stay zero since no password derivation is used. The
  // fields so far take 2 + 2 + 2 + 48 = 54 bytes, which is where the key id starts.
  sec.append(32 + 8 + 8, '\0');
  sec.append(reinterpret_cast<const char*>(key_id.data()), 8);
  sec.append(reinterpret_cast<const char*>(sk.data()), sk.size());
  // The checksum is a 32-byte BLAKE2b over algorithm, key id and secret key; the key derivation
  // fields are left out of it.
  QByteArray checked = "Ed";
  checked.append(reinterpret_cast<const char*>(key_id.data()), 8);
  checked.append(reinterpret_cast<const char*>(sk.data()), sk.size());
  std::array<unsigned char, 32> checksum{};
  crypto_generichash(checksum.data(), checksum.size(), reinterpret_cast<const unsigned char*>(checked.constData()),
                     checked.size(), nullptr, 0);
  sec.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());

  KeyPair pair;
  pair.public_key_file =
      "untrusted comment: minisign public key " + key_id_hex(key_id.data()) + "\n" + pub.toBase64() + "\n";
  pair.secret_key_file = "untrusted comment: minisign unencrypted secret key\n" + sec.toBase64() + "\n";
  return pair;
}

struct SecretKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
};

inline std::optional<SecretKey> parse_secret_key_file(const QByteArray& text) {
  // Trimming first drops the final newline, which would otherwise give a third, empty line and
  // fail the count below.
  auto lines = text.trimmed().split('\n');
  if (lines.size() != 2) return std::nullopt;
  auto raw = QByteArray::fromBase64(lines[1].trimmed());
  // 158 is 54 bytes of header, 8 of key id, 64 of secret key and 32 of checksum. The two zero
  // bytes at offset 2 mean no key derivation, so password-protected keys are refused here. The
  // size check also keeps the fixed-offset copies below within the buffer.
  if (raw.size() != 158 || !raw.startsWith("Ed") || raw.mid(2, 2) != QByteArray(2, '\0')) return std::nullopt;
  SecretKey key;
  std::memcpy(key.key_id.data(), raw.constData() + 54, 8);
  std::memcpy(key.sk.data(), raw.constData() + 62, key.sk.size());
  return key;
}

// The .minisig text for `data`. `prehashed` chooses "ED" (BLAKE2b-512 of the
// file is signed) over the legacy "Ed" (the file itself is signed).
inline QByteArray sign(const QByteArray& data, const SecretKey& key, bool prehashed,
                       const QByteArray& trusted_comment) {
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  if (prehashed) {
    std::array<unsigned char, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), key.sk.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                         key.sk.data());
  }
  // The tag tells a verifier whether to hash the file first, so it must match the branch taken
  // above. The record is 2 + 8 + 64 = 74 bytes.
  QByteArray sig_line = prehashed ? "ED" : "Ed";
  sig_line.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
  sig_line.append(reinterpret_cast<const char*>(sig.data()), sig.size());

  // The second signature covers the 64 raw signature bytes followed by the comment text, without
  // the "trusted comment: " prefix. This ties the comment to this one signature, so neither can be
  // swapped alone.
  QByteArray global_input(reinterpret_cast<const char*>(sig.data()), sig.size());
  global_input += trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_input.constData()),
                       global_input.size(), key.sk.data());

  return "untrusted comment: signature from minisign secret key\n" + sig_line.toBase64() + "\n" +
         "trusted comment: " + trusted_comment + "\n" +
         QByteArray(reinterpret_cast<const char*>(global.data()), global.size()).toBase64() + "\n";
}

}  // namespace minisign_test
