/*
 * Decodes base64 text through a 256-entry lookup table, turning four characters into three bytes
 * at a time. The main loop has no early exit: it gathers the digit values in one variable that is
 * tested once afterwards. A last group with padding is decoded on its own.
 */
#include "base64.h"

#include <array>
#include <cstdint>

namespace fw {
namespace {

constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i) table[uint8_t(alphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kTable = make_table();

uint32_t value_of(char16_t c) { return c < 256 ? kTable[c] : kInvalid; }

}  // namespace

std::optional<QByteArray> decode_base64(QStringView text) {
  const qsizetype length = text.size();
  if (length % 4 != 0) return std::nullopt;
  if (length == 0) return QByteArray();
  const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
  // The length is at least 4 here, so looking two characters back stays in range.
  const int padding = in[length - 1] == u'=' ? (in[length - 2] == u'=' ? 2 : 1) : 0;
  QByteArray out(length / 4 * 3 - padding, Qt::Uninitialized);
  uint8_t* to = reinterpret_cast<uint8_t*>(out.data());
  const qsizetype whole = padding ? length - 4 : length;
  uint32_t bad = 0;
  for (qsizetype i = 0; i < whole; i += 4) {
    const uint32_t a = value_of(in[i]), b = value_of(in[i + 1]), c = value_of(in[i + 2]), d = value_of(in[i + 3]);
    bad |= a | b | c | d;
    const uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
    *to++ = uint8_t(bits >> 16);
    *to++ = uint8_t(bits >> 8);
    *to++ = uint8_t(bits);
  }
  // Valid digits are at most 63, so bit 7 can only come from kInvalid. This also catches a '='
  // before the last group.
  if (bad & 0x80) return std::nullopt;
  if (padding) {
    const qsizetype i = length - 4;
    const uint32_t a = value_of(in[i]), b = value_of(in[i + 1]);
    const uint32_t c = padding == 1 ? value_of(in[i + 2]) : 0;
    if ((a | b | c) & 0x80) return std::nullopt;
    // For "TQ==" T is 19 and Q is 16, so the top byte is 77, the letter M, and fills the single
    // byte reserved by 4 / 4 * 3 - 2.
    const uint32_t bits = (a << 18) | (b << 12) | (c << 6);
    *to++ = uint8_t(bits >> 16);
    if (padding == 1) *to++ = uint8_t(bits >> 8);
  }
  return out;
}

}  // namespace fw
