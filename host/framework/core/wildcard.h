#pragma once
#include <string_view>

namespace fw {

// "*" matches any run of characters (also an empty one); every other
// character matches itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace fw
