#pragma once
#include <string>

namespace fw {

// The system's text for an error number, in English whatever language the
// user's locale gives the C library's own texts, so that the error texts the
// program builds read in one language.
std::string error_text(int number);

}  // namespace fw
