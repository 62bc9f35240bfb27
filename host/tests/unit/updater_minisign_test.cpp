// Signature checks that stand between a downloaded update and its install.
#include <gtest/gtest.h>

#include "../tools/minisign_signer.h"
#include "framework/plugins/updater/minisign.h"

namespace {

using namespace fw::plugins::updater;

// A fresh key pair with its secret key already parsed. Members are initialised in the order they
// are declared, so pair has to stay above secret, which is read from it.
struct Signer {
  minisign_test::KeyPair pair = minisign_test::generate_keypair();
  minisign_test::SecretKey secret = *minisign_test::parse_secret_key_file(pair.secret_key_file);

  MinisignPublicKey public_key() const {
    // The setting holds the whole public key file in Base64, comment line included, and not just
    // the key line.
    return *parse_public_key_setting(pair.public_key_file.toBase64().toStdString());
  }
  // The result is Base64 twice over: the signature lines inside the text are Base64 already, and
  // the whole text is encoded again.
  std::string sign_b64(const QByteArray& data, bool prehashed = true, const QByteArray& comment = "timestamp:1") const {
    return minisign_test::sign(data, secret, prehashed, comment).toBase64().toStdString();
  }
};

// Replaces line `index` of a .minisig text.
QByteArray with_line(const QByteArray& minisig, int index, const QByteArray& line) {
  // Lines count from 0: untrusted comment, signature, trusted comment, global signature. Nothing
  // is signed again, so the other lines still belong to the old text. The index must exist.
  auto lines = minisig.split('\n');
  lines[index] = line;
  return lines.join('\n');
}

// The checks use the public key of trusted; other makes signatures that are just as well formed
// but come from a different key.
class UpdaterMinisign : public ::testing::Test {
 protected:
  Signer trusted;
  Signer other;
  QByteArray package = QByteArray("\x1f\x8b package bytes ") + QByteArray(4096, 'x');
};

TEST_F(UpdaterMinisign, AcceptsGoodSignaturesOfBothKinds) {
  // A prehashed signature (ED) covers a BLAKE2b hash of the data, the older kind (Ed) the data
  // itself, so the two take different paths through the check.
  for (bool prehashed : {true, false}) {
    auto status = verify_base64_signature(package, trusted.sign_b64(package, prehashed), trusted.public_key());
    EXPECT_TRUE(status.ok()) << (prehashed ? "ED: " : "Ed: ") << status.error();
  }
  // Windows line ends in the signature file are fine too.
  QByteArray crlf = minisign_test::sign(package, trusted.secret, true, "c").replace("\n", "\r\n");
  EXPECT_TRUE(verify_base64_signature(package, crlf.toBase64().toStdString(), trusted.public_key()).ok());
}

TEST_F(UpdaterMinisign, RefusesATamperedPackage) {
  for (bool prehashed : {true, false}) {
    std::string signature = trusted.sign_b64(package, prehashed);
    QByteArray flipped = package;
    // One flipped bit keeps the length as it was; the last two checks make the package a byte
    // longer and a byte shorter.
    flipped[100] = char(flipped[100] ^ 1);
    auto status = verify_base64_signature(flipped, signature, trusted.public_key());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "the update package's signature is not valid");
    EXPECT_FALSE(verify_base64_signature(package + "!", signature, trusted.public_key()).ok());
    EXPECT_FALSE(verify_base64_signature(package.chopped(1), signature, trusted.public_key()).ok());
  }
}

TEST_F(UpdaterMinisign, RefusesASignatureByAnotherKey) {
  // The key id stored in the signature differs from the trusted one, and that gets its own
  // message, apart from a signature that does not match.
  auto status = verify_base64_signature(package, other.sign_b64(package), trusted.public_key());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the update is signed by a different key than the trusted one");

  // Another key's signature that claims the trusted key's id.
  QByteArray minisig = minisign_test::sign(package, other.secret, true, "c");
  QByteArray sig = QByteArray::fromBase64(minisig.split('\n')[1]);
  // The decoded line is 2 bytes of algorithm, 8 of key id and 64 of signature. Overwriting bytes 2
  // to 9 makes the id match, so the refusal has to come from the signature itself and no longer
  // from the id.
  sig.replace(2, 8, QByteArray(reinterpret_cast<const char*>(trusted.secret.key_id.data()), 8));
  QByteArray forged = with_line(minisig, 1, sig.toBase64());
  status = verify_base64_signature(package, forged.toBase64().toStdString(), trusted.public_key());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the update package's signature is not valid");
}

TEST_F(UpdaterMinisign, RefusesAChangedTrustedComment) {
  QByteArray minisig = minisign_test::sign(package, trusted.secret, true, "timestamp:1\tfile:a");
  // The package's own signature still matches. The global signature on the last line covers the
  // trusted comment as well, so turning timestamp 1 into 2 breaks that one alone.
  QByteArray changed = with_line(minisig, 2, "trusted comment: timestamp:2\tfile:a");
  auto status = verify_base64_signature(package, changed.toBase64().toStdString(), trusted.public_key());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the update signature's trusted comment is not authentic");
}

TEST_F(UpdaterMinisign, RefusesMalformedSignatures) {
  QByteArray good = minisign_test::sign(package, trusted.secret, true, "c");
  QByteArray sig = QByteArray::fromBase64(good.split('\n')[1]);
  QByteArray unknown_alg = sig;
  // The first two bytes name the algorithm; E followed by X is neither ED nor Ed.
  unknown_alg[1] = 'X';
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not Base64", "%%%not base64%%%"},
      {"not a signature file", QByteArray("hello").toBase64().toStdString()},
      {"three lines", good.split('\n').mid(0, 3).join('\n').toBase64().toStdString()},
      {"no untrusted comment", with_line(good, 0, "comment: x").toBase64().toStdString()},
      {"no trusted comment", with_line(good, 2, "comment: c").toBase64().toStdString()},
      {"short signature", with_line(good, 1, sig.left(70).toBase64()).toBase64().toStdString()},
      {"signature line not Base64", with_line(good, 1, "R*Q=").toBase64().toStdString()},
      {"unknown algorithm", with_line(good, 1, unknown_alg.toBase64()).toBase64().toStdString()},
      {"short global signature", with_line(good, 3, QByteArray(32, 'a').toBase64()).toBase64().toStdString()},
  };
  for (const auto& [what, signature] : cases) {
    auto status = verify_base64_signature(package, signature, trusted.public_key());
    EXPECT_FALSE(status.ok()) << what;
  }
}

TEST_F(UpdaterMinisign, ReadsOnlyWellFormedPublicKeys) {
  auto key = parse_public_key_setting(trusted.pair.public_key_file.toBase64().toStdString());
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key->key_id, trusted.secret.key_id);
  // 152 Base64 characters stand for 112 to 114 bytes, which is the comment line and the key line
  // together.
  EXPECT_EQ(trusted.pair.public_key_file.toBase64().size(), 152);

  QByteArray key_line = trusted.pair.public_key_file.split('\n')[1];
  // In turn: an empty file, a comment without a key, a key without its comment, a key cut short,
  // and a changed algorithm. 40 characters hold 30 bytes where a key needs 2 + 8 + 32 = 42. The
  // bytes Ed make a key line start with RW, so RX alters the second byte.
  for (const QByteArray& file :
       {QByteArray(), QByteArray("untrusted comment: x\n"), key_line, "untrusted comment: x\n" + key_line.left(40),
        "untrusted comment: x\n" + QByteArray("RX") + key_line.mid(2)}) {
    EXPECT_FALSE(parse_public_key_setting(file.toBase64().toStdString()).ok()) << file.toStdString();
  }
  // An empty setting means that no key was set up and has its own message, unlike a key that
  // cannot be read.
  EXPECT_EQ(parse_public_key_setting("").error(), "no update public key is configured");
  EXPECT_FALSE(parse_public_key_setting("@@@").ok());
}

}  // namespace
