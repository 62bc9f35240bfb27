#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "../framework/core/result.h"

namespace vyntra {

// A semantic version (major.minor.patch[-pre][+build]).
struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;
  std::string build;

  static fw::Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  // Precedence order; build metadata is ignored. <0, 0, >0.
  int compare(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return compare(other) == 0 && build == other.build; }
};

}  // namespace vyntra
