/*
 * Lower-cases through ICU with the root locale, so the result does not depend on the user's
 * language: "I" becomes "i" even on a Turkish system.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.h"

namespace tarnwick::text {

std::string to_lower(std::string_view utf8) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace tarnwick::text
