#pragma once
// Verification of minisign signatures (Ed25519; legacy "Ed" over the raw
// file, or "ED" over its BLAKE2b-512 hash), including the trusted comment.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <string>

#include "framework/core/result.h"

namespace fw::plugins::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// `text` is the public-key file: an "untrusted comment:" line, then the key line.
fw::Result<MinisignPublicKey> parse_public_key_file(const QByteArray& text);
// The configured form: the Base64 of the public-key file text.
fw::Result<MinisignPublicKey> parse_public_key_setting(const std::string& base64);

struct MinisignSignature {
  bool prehashed = false;  // "ED": signed the BLAKE2b-512 hash of the file
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  QByteArray trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// `text` is the .minisig file: untrusted comment, signature, trusted comment, global signature.
fw::Result<MinisignSignature> parse_signature_file(const QByteArray& text);

// Success only when `data` carries a valid signature by `key` and the trusted
// comment is authentic.
fw::Status verify(const QByteArray& data, const MinisignSignature& signature, const MinisignPublicKey& key);

// The feed's form: the Base64 of the .minisig file text.
fw::Status verify_base64_signature(const QByteArray& data, const std::string& signature_base64,
                                   const MinisignPublicKey& key);

}  // namespace fw::plugins::updater
