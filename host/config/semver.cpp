/*
 * Parses, prints and orders semantic versions. Parsing peels off the build metadata, then the
 * pre-release, and lastly reads the three numbers, checking each part as it goes. Comparison works
 * on the stored fields and relies on those checks, above all on numeric pre-release identifiers
 * having no leading zeros.
 */
#include "semver.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vyntra {
namespace {

bool is_numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Rejects empty text, signs and leading zeros, so "0" passes and "01" does not. A number too large
// for 64 bits fails through the error code instead of wrapping.
bool parse_number(std::string_view s, uint64_t& out) {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Returns at least one part, and keeps empty ones: "1.2." gives "1", "2" and "". The views point
// into the argument's text, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// Empty text fails as one empty part, so "1.0.0-" is refused and an empty pre in a parsed version
// can only mean that there is none.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  for (auto part : split(s, '.')) {
    if (part.empty()) return false;
    for (char c : part) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (numeric_no_leading_zero && is_numeric(part) && part.size() > 1 && part[0] == '0') return false;
  }
  return true;
}

int compare_pre(std::string_view a, std::string_view b) {
  // A release ranks above its pre-releases: 1.0.0 comes after 1.0.0-rc.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  auto pa = split(a, '.');
  auto pb = split(b, '.');
  for (size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    bool na = is_numeric(pa[i]), nb = is_numeric(pb[i]);
    if (na && nb) {
      // Without leading zeros the longer number is the larger, so "9" sorts before "10" and no
      // conversion can overflow.
      if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
      int c = pa[i].compare(pb[i]);
      if (c != 0) return c < 0 ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else {
      int c = pa[i].compare(pb[i]);
      if (c != 0) return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the shorter list comes first: "alpha" before "alpha.1".
  if (pa.size() == pb.size()) return 0;
  return pa.size() < pb.size() ? -1 : 1;
}

}  // namespace

fw::Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // The plus sign is sought first because build metadata may contain hyphens: in "1.2.3+a-b" the
  // hyphen starts no pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
    if (!valid_identifiers(v.build, false))
      return fw::Error{"invalid build metadata in version \"" + std::string(text) + "\""};
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    if (!valid_identifiers(v.pre, true))
      return fw::Error{"invalid pre-release in version \"" + std::string(text) + "\""};
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return fw::Error{"invalid version \"" + std::string(text) + "\""};
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

int SemVer::compare(const SemVer& o) const {
  if (major != o.major) return major < o.major ? -1 : 1;
  if (minor != o.minor) return minor < o.minor ? -1 : 1;
  if (patch != o.patch) return patch < o.patch ? -1 : 1;
  return compare_pre(pre, o.pre);
}

}  // namespace vyntra
