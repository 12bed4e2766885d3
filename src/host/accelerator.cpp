#include "host/accelerator.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

namespace tarnwick::host {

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
    {"commandorcontrol", kControl},
    {"cmdorctrl", kControl},
    {"control", kControl},
    {"ctrl", kControl},
    {"alt", kAlt},
    {"option", kAlt},
    {"shift", kShift},
    {"super", kSuper},
    {"meta", kSuper},
    {"command", kSuper},
    {"cmd", kSuper},
}};

constexpr std::array<std::pair<std::string_view, AcceleratorKey>, 24> kKeyNames = {{
    {"space", U' '},
    {"spacebar", U' '},
    {"plus", U'+'},
    {"tab", NamedKey::Tab},
    {"enter", NamedKey::Enter},
    {"return", NamedKey::Enter},
    {"backspace", NamedKey::Backspace},
    {"delete", NamedKey::Delete},
    {"insert", NamedKey::Insert},
    {"home", NamedKey::Home},
    {"end", NamedKey::End},
    {"pageup", NamedKey::PageUp},
    {"pagedown", NamedKey::PageDown},
    {"escape", NamedKey::Escape},
    {"esc", NamedKey::Escape},
    {"up", NamedKey::Up},
    {"arrowup", NamedKey::Up},
    {"down", NamedKey::Down},
    {"arrowdown", NamedKey::Down},
    {"left", NamedKey::Left},
    {"arrowleft", NamedKey::Left},
    {"right", NamedKey::Right},
    {"arrowright", NamedKey::Right},
    {"printscreen", NamedKey::PrintScreen},
}};

std::optional<unsigned> modifier_of(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const auto& [known, bit] : kModifiers) {
    if (lower == known)
      return bit;
  }
  return std::nullopt;
}

std::optional<AcceleratorKey> key_of(std::string_view name) {
  std::size_t pos = 0;
  const char32_t first = text::decode_one(name, pos);
  if (pos == name.size() && first != text::kReplacement && first >= 0x20 && first != 0x7F)
    return first;
  const std::string lower = ascii_lower(name);
  for (const auto& [known, key] : kKeyNames) {
    if (lower == known)
      return key;
  }
  if (lower.size() >= 2 && lower[0] == 'f') {
    int number = 0;
    const auto [end, error] =
        std::from_chars(lower.data() + 1, lower.data() + lower.size(), number);
    if (error == std::errc() && end == lower.data() + lower.size() && number >= 1 && number <= 24)
      return FunctionKey{number};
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

Result<ParsedAccelerator> parse_accelerator(std::string_view text) {
  const std::string prefix = "Invalid accelerator \"" + std::string(text) + "\": ";
  if (text.empty())
    return fail(prefix + "empty");
  const std::vector<std::string_view> parts = split_parts(text);
  ParsedAccelerator accelerator;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::optional<unsigned> modifier = modifier_of(parts[i]);
    if (!modifier)
      return fail(prefix + "unknown modifier \"" + std::string(parts[i]) + "\"");
    accelerator.modifiers |= *modifier;
  }
  const std::string_view key = parts.back();
  if (key.empty() || modifier_of(key))
    return fail(prefix + "no key");
  const std::optional<AcceleratorKey> parsed = key_of(key);
  if (!parsed)
    return fail(prefix + "unknown key \"" + std::string(key) + "\"");
  accelerator.key = *parsed;
  return accelerator;
}

}  // namespace tarnwick::host
