/*
 * Looks up an error number's text through a "C" locale object that is created once and kept.
 */
#include "error_text.h"

#include <clocale>
#include <cstring>

#include <locale.h>

namespace fw {

std::string error_text(int number) {
  static const locale_t untranslated = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (!untranslated) return "error " + std::to_string(number);
  return strerror_l(number, untranslated);
}

}  // namespace fw
