#include <windows.h>

#include "core/text.h"

namespace tarnwick::text {

namespace {

constexpr char16_t kCapitalIWithDot = u'\u0130';
constexpr char16_t kCapitalSigma = u'\u03A3';
constexpr char16_t kFinalSigma = u'\u03C2';

bool is_cased(char16_t unit) {
  const auto character = static_cast<WCHAR>(unit);
  return IsCharUpperW(character) || IsCharLowerW(character);
}

// The two mappings the system's simple case table lacks: the dotted capital I keeps its dot as
// a combining mark, and a capital sigma that ends a word becomes the final sigma. A word's
// edges are judged by the neighbouring characters alone.
std::u16string with_full_case_mapping(std::u16string_view source) {
  std::u16string expanded;
  for (const char16_t unit : source) {
    if (unit == kCapitalIWithDot)
      expanded += u"I\u0307";
    else
      expanded += unit;
  }
  return expanded;
}

void apply_final_sigma(std::u16string_view source, std::u16string& lower) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] != kCapitalSigma)
      continue;
    const bool after_letter = i > 0 && is_cased(source[i - 1]);
    const bool before_letter = i + 1 < source.size() && is_cased(source[i + 1]);
    if (after_letter && !before_letter)
      lower[i] = kFinalSigma;
  }
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  const std::u16string source = with_full_case_mapping(utf8_to_utf16(utf8));
  if (source.empty())
    return {};
  const auto* input = reinterpret_cast<const WCHAR*>(source.data());
  const int length = static_cast<int>(source.size());
  constexpr DWORD kFlags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  const int needed =
      LCMapStringEx(LOCALE_NAME_INVARIANT, kFlags, input, length, nullptr, 0, nullptr, nullptr, 0);
  std::u16string lower(static_cast<std::size_t>(needed), u'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, kFlags, input, length,
                reinterpret_cast<WCHAR*>(lower.data()), needed, nullptr, nullptr, 0);
  // Lower-casing keeps the length in UTF-16, so each unit still lines up with its source.
  if (lower.size() == source.size())
    apply_final_sigma(source, lower);
  return utf16_to_utf8(lower);
}

}  // namespace tarnwick::text
