#include "platform/windows/windows_input.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <variant>

namespace tarnwick::windows {

namespace {

using keyboard::CharacterKey;
using keyboard::InputRecord;
using keyboard::Modifier;
using keyboard::ModifierKey;
using keyboard::NamedKeyPress;
using keyboard::PointerMove;
using keyboard::RightButton;
using keyboard::ScreenSize;

std::uint16_t modifier_key(Modifier modifier) {
  switch (modifier) {
    case Modifier::Ctrl:
      return VK_CONTROL;
    case Modifier::Shift:
      return VK_SHIFT;
    case Modifier::Alt:
      break;
  }
  return VK_MENU;
}

SendInputRecord keyboard_record(std::uint16_t virtual_key, std::uint16_t scan_code,
                                std::uint32_t flags, bool down) {
  SendInputRecord record;
  record.type = INPUT_KEYBOARD;
  record.keyboard =
      KeyboardInput{virtual_key, scan_code, down ? flags : flags | KEYEVENTF_KEYUP, 0, kExtraInfo};
  return record;
}

SendInputRecord mouse_record(std::int32_t dx, std::int32_t dy, std::uint32_t flags) {
  SendInputRecord record;
  record.type = INPUT_MOUSE;
  record.mouse = MouseInput{dx, dy, 0, flags, 0, kExtraInfo};
  return record;
}

// The layout's key for a character: its virtual key and scan code.
struct LayoutKey {
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
};

// The layout's key for the character; absent when no key types it.
std::optional<LayoutKey> key_of(char32_t character, const KeyboardLayout& layout) {
  if (character > 0xFFFF)
    return std::nullopt;
  const std::int16_t scan = layout.vk_key_scan(static_cast<char16_t>(character));
  if (scan == -1)
    return std::nullopt;
  const auto virtual_key = static_cast<std::uint32_t>(scan) & 0xFF;
  const std::uint32_t code = layout.map_virtual_key(virtual_key, MAPVK_VK_TO_VSC);
  if (code == 0 || code > 0xFFFF)
    return std::nullopt;
  return LayoutKey{static_cast<std::uint16_t>(virtual_key), static_cast<std::uint16_t>(code)};
}

struct Builder {
  ScreenSize screen;
  const KeyboardLayout& layout;

  Result<SendInputRecord> operator()(const ModifierKey& key) const {
    return keyboard_record(modifier_key(key.modifier), 0, 0, key.down);
  }
  Result<SendInputRecord> operator()(const CharacterKey& key) const {
    const std::optional<LayoutKey> found = key_of(key.character, layout);
    if (!found)
      return fail(keyboard::unmappable_character(key.character));
    // The scan code is the key (Windows ignores the virtual key beside it); Wine reads the
    // virtual key instead, and without it types nothing.
    return keyboard_record(found->virtual_key, found->scan_code, KEYEVENTF_SCANCODE, key.down);
  }
  // Insert sits in the navigation block, which the system knows as extended keys.
  Result<SendInputRecord> operator()(const NamedKeyPress& key) const {
    return keyboard_record(VK_INSERT, 0, KEYEVENTF_EXTENDEDKEY, key.down);
  }
  Result<SendInputRecord> operator()(const PointerMove& move) const {
    if (screen.width <= 0 || screen.height <= 0)
      return fail(keyboard::kNoScreenSize);
    return mouse_record(to_absolute(move.x, screen.width), to_absolute(move.y, screen.height),
                        MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
  }
  Result<SendInputRecord> operator()(const RightButton& button) const {
    return mouse_record(0, 0, button.down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP);
  }
};

}  // namespace

std::int32_t to_absolute(std::int32_t pixel, int extent) {
  // A one-pixel screen would divide by zero; its single pixel maps like any first pixel.
  const std::int64_t last = std::max<std::int64_t>(std::int64_t{extent} - 1, 1);
  const std::int64_t sign = (pixel > 0) - (pixel < 0);
  const std::int64_t absolute = (pixel * kAbsoluteRange + sign * (last / 2)) / last;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(absolute, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

Result<SendInputRecord> to_send_input(const keyboard::InputRecord& record,
                                      keyboard::ScreenSize screen, const KeyboardLayout& layout) {
  return std::visit(Builder{screen, layout}, record);
}

Result<std::vector<SendInputRecord>> to_send_input(std::span<const keyboard::InputRecord> records,
                                                   keyboard::ScreenSize screen,
                                                   const KeyboardLayout& layout) {
  std::vector<SendInputRecord> built;
  built.reserve(records.size());
  for (const InputRecord& record : records) {
    Result<SendInputRecord> one = to_send_input(record, screen, layout);
    if (!one)
      return Error{one.error()};
    built.push_back(one.value());
  }
  return built;
}

Result<void> check_sent(std::uint32_t sent, std::size_t given) {
  if (sent < given)
    return fail(keyboard::kInputBlocked);
  return {};
}

}  // namespace tarnwick::windows
