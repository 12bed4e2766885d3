#include "platform/linux/x11_accelerator.h"

#include <X11/keysym.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

namespace tarnwick::x11 {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

constexpr std::array<std::pair<std::string_view, unsigned>, 11> kModifiers = {{
    {"commandorcontrol", ControlMask},
    {"cmdorctrl", ControlMask},
    {"control", ControlMask},
    {"ctrl", ControlMask},
    {"alt", Mod1Mask},
    {"option", Mod1Mask},
    {"shift", ShiftMask},
    {"super", Mod4Mask},
    {"meta", Mod4Mask},
    {"command", Mod4Mask},
    {"cmd", Mod4Mask},
}};

constexpr std::array<std::pair<std::string_view, KeySym>, 24> kKeyNames = {{
    {"space", XK_space},      {"spacebar", XK_space}, {"tab", XK_Tab},
    {"enter", XK_Return},     {"return", XK_Return},  {"backspace", XK_BackSpace},
    {"delete", XK_Delete},    {"insert", XK_Insert},  {"home", XK_Home},
    {"end", XK_End},          {"pageup", XK_Prior},   {"pagedown", XK_Next},
    {"escape", XK_Escape},    {"esc", XK_Escape},     {"up", XK_Up},
    {"arrowup", XK_Up},       {"down", XK_Down},      {"arrowdown", XK_Down},
    {"left", XK_Left},        {"arrowleft", XK_Left}, {"right", XK_Right},
    {"arrowright", XK_Right}, {"plus", XK_plus},      {"printscreen", XK_Print},
}};

std::optional<unsigned> modifier_of(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const auto& [known, mask] : kModifiers) {
    if (lower == known)
      return mask;
  }
  return std::nullopt;
}

// The keysym of one character: Latin-1 characters are their own keysyms, others are Unicode
// keysyms. Letters stand for their key, so they become lower case.
KeySym character_keysym(char32_t character) {
  if (character >= U'A' && character <= U'Z')
    character = character - U'A' + U'a';
  if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF))
    return character;
  return 0x01000000 | character;
}

std::optional<KeySym> key_of(std::string_view name) {
  std::size_t pos = 0;
  const char32_t first = text::decode_one(name, pos);
  if (pos == name.size() && first != text::kReplacement && first >= 0x20 && first != 0x7F)
    return character_keysym(first);
  const std::string lower = ascii_lower(name);
  for (const auto& [known, sym] : kKeyNames) {
    if (lower == known)
      return sym;
  }
  // F1 to F24.
  if (lower.size() >= 2 && lower[0] == 'f') {
    int number = 0;
    const auto [end, error] =
        std::from_chars(lower.data() + 1, lower.data() + lower.size(), number);
    if (error == std::errc() && end == lower.data() + lower.size() && number >= 1 && number <= 24)
      return XK_F1 + static_cast<KeySym>(number - 1);
  }
  return std::nullopt;
}

std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('+', start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  // "Control++": the key is the plus sign itself.
  if (parts.size() >= 3 && parts.back().empty() && parts[parts.size() - 2].empty()) {
    parts.pop_back();
    parts.back() = "+";
  }
  return parts;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const std::string prefix = "Invalid accelerator \"" + std::string(text) + "\": ";
  if (text.empty())
    return fail(prefix + "empty");
  const std::vector<std::string_view> parts = split_parts(text);
  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::optional<unsigned> modifier = modifier_of(parts[i]);
    if (!modifier)
      return fail(prefix + "unknown modifier \"" + std::string(parts[i]) + "\"");
    accelerator.modifiers |= *modifier;
  }
  const std::string_view key = parts.back();
  if (key.empty() || modifier_of(key))
    return fail(prefix + "no key");
  const std::optional<KeySym> sym = key_of(key);
  if (!sym)
    return fail(prefix + "unknown key \"" + std::string(key) + "\"");
  accelerator.key = *sym;
  return accelerator;
}

}  // namespace tarnwick::x11
