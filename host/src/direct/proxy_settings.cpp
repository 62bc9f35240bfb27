/*
 * Converts registry-style values to text and numbers and back. For reading, read_proxy_settings
 * fetches each value from a key and hands it to read_dword or read_text, which turn a missing
 * value or an unsuitable type into no number or an empty text. Text passes through code points on
 * its way between UTF-16LE and UTF-8. In the other direction reg_string and reg_dword build raw
 * values, so a source without a registry can fill a MapSettingsKey that is read through the same
 * path.
 */
#include "direct/proxy_settings.h"

#include <cstddef>

namespace vyntra {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a valid code point and checks nothing; the decoder has already replaced lone surrogates.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16LE to code points; unpaired surrogates and a dangling odd byte become U+FFFD.
std::u32string decode_utf16le(const std::vector<std::uint8_t>& data) {
  std::u32string out;
  const std::size_t units = data.size() / 2;
  // Builds each unit from its two bytes, low byte first, so neither the host's byte order nor the
  // data's alignment matters.
  auto unit = [&](std::size_t i) -> char16_t { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units) {
        const char16_t low = unit(i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
          // U+1F600. The extra increment then steps over the low half.
          out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          ++i;
          continue;
        }
      }
      // Only the high surrogate is replaced. The unit after it is examined in its own right on the
      // next pass, so an ordinary letter there survives.
      out += kReplacement;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += kReplacement;
    } else {
      out += u;
    }
  }
  if (data.size() % 2 != 0) out += kReplacement;
  return out;
}

// UTF-8 to code points; malformed sequences become U+FFFD.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; ok && k <= extra; ++k) {
      // The bounds test must come before the byte is read, since a sequence may be cut off by the
      // end of the text.
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
    }
    // Smallest code point for each count of continuation bytes, which rejects overlong forms: C0
    // 80 decodes to 0, below the 0x80 needed for two bytes.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += kReplacement;
      // Moves on by one byte only, so decoding can pick up again at the next lead byte. A
      // truncated E2 82 therefore gives two replacement characters.
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

void append_utf16le(std::vector<std::uint8_t>& out, char16_t u) {
  out.push_back(static_cast<std::uint8_t>(u & 0xFF));
  out.push_back(static_cast<std::uint8_t>(u >> 8));
}

}  // namespace

std::optional<RegValue> MapSettingsKey::read(std::string_view name) const {
  // The map's transparent comparison takes the view without building a string; names must match in
  // case.
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> read_dword(const std::optional<RegValue>& value) {
  // Both double-word forms need exactly four bytes, which makes the indexing below valid.
  if (!value || value->data.size() != 4) return std::nullopt;
  const auto& d = value->data;
  if (value->type == RegType::Dword) {
    return static_cast<std::uint32_t>(d[0]) | (static_cast<std::uint32_t>(d[1]) << 8) |
           (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
  }
  if (value->type == RegType::DwordBigEndian) {
    return (static_cast<std::uint32_t>(d[0]) << 24) | (static_cast<std::uint32_t>(d[1]) << 16) |
           (static_cast<std::uint32_t>(d[2]) << 8) | static_cast<std::uint32_t>(d[3]);
  }
  return std::nullopt;
}

std::string read_text(const std::optional<RegValue>& value) {
  if (!value) return {};
  const RegType type = value->type;
  if (type != RegType::String && type != RegType::ExpandString && type != RegType::MultiString) return {};
  // Registry text usually carries its terminators in the data. They are dropped before the
  // conversion below, or a multi-string would end in stray line feeds.
  std::u32string text = decode_utf16le(value->data);
  while (!text.empty() && text.back() == U'\0') text.pop_back();
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    // Inner NULs separate the strings of a multi-string, so "a", NUL, "b", NUL, NUL reads as "a"
    // and "b" with one line feed between them.
    if (cp == U'\0' && type == RegType::MultiString) cp = U'\n';
    append_utf8(out, cp);
  }
  return out;
}

ProxySettings read_proxy_settings(const SettingsKey& key) {
  ProxySettings settings;
  settings.proxy_enable = read_dword(key.read("ProxyEnable"));
  settings.proxy_server = read_text(key.read("ProxyServer"));
  settings.proxy_override = read_text(key.read("ProxyOverride"));
  settings.auto_config_url = read_text(key.read("AutoConfigURL"));
  return settings;
}

RegValue reg_string(std::string_view utf8, RegType type) {
  RegValue value{type, {}};
  for (char32_t cp : decode_utf8(utf8)) {
    if (cp >= 0x10000) {
      // The reverse of the surrogate arithmetic in decode_utf16le: U+1F600 leaves 0xF600, which
      // splits into D83D and DE00.
      cp -= 0x10000;
      append_utf16le(value.data, static_cast<char16_t>(0xD800 + (cp >> 10)));
      append_utf16le(value.data, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else if (cp == U'\n' && type == RegType::MultiString) {
      append_utf16le(value.data, u'\0');
    } else {
      append_utf16le(value.data, static_cast<char16_t>(cp));
    }
  }
  // Each text ends in one NUL, and a multi-string takes a second to close its list. read_text
  // strips both again.
  append_utf16le(value.data, u'\0');
  if (type == RegType::MultiString) append_utf16le(value.data, u'\0');
  return value;
}

RegValue reg_dword(std::uint32_t number) {
  // Low byte first, as read_dword expects for this type: 1 is stored as 01 00 00 00.
  return RegValue{RegType::Dword,
                  {static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>((number >> 8) & 0xFF),
                   static_cast<std::uint8_t>((number >> 16) & 0xFF), static_cast<std::uint8_t>(number >> 24)}};
}

}  // namespace vyntra
