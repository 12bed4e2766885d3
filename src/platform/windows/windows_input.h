#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/result.h"
#include "keyboard/desktop.h"
#include "keyboard/input_record.h"

// The SendInput records the Windows backend injects for the portable input records. Written
// without the system's headers so the rules are built and tested on every platform; the
// constants and the record layout are our own declarations of the documented values.
namespace tarnwick::windows {

inline constexpr std::uint32_t INPUT_MOUSE = 0;
inline constexpr std::uint32_t INPUT_KEYBOARD = 1;

inline constexpr std::uint16_t VK_SHIFT = 0x10;
inline constexpr std::uint16_t VK_CONTROL = 0x11;
inline constexpr std::uint16_t VK_MENU = 0x12;
inline constexpr std::uint16_t VK_INSERT = 0x2D;

inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;
inline constexpr std::uint32_t KEYEVENTF_SCANCODE = 0x0008;

inline constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;

inline constexpr std::uint32_t MAPVK_VK_TO_VSC = 0;

// Marks every event the program injects, so it can be told from the user's own input.
inline constexpr std::uintptr_t kExtraInfo = 100;

// Absolute pointer coordinates span 0 to 65535 across the primary screen.
inline constexpr std::int64_t kAbsoluteRange = 65535;

// Plain records (no member initialisers), so either can become the union's active member by
// assignment.
struct MouseInput {
  std::int32_t dx;
  std::int32_t dy;
  std::uint32_t mouse_data;
  std::uint32_t flags;
  std::uint32_t time;
  std::uintptr_t extra_info;
};

struct KeyboardInput {
  std::uint16_t virtual_key;
  std::uint16_t scan_code;
  std::uint32_t flags;
  std::uint32_t time;
  std::uintptr_t extra_info;
};

// Laid out like the system's INPUT record, so the backend hands an array of them to SendInput.
struct SendInputRecord {
  std::uint32_t type = INPUT_KEYBOARD;
  union {
    MouseInput mouse;
    KeyboardInput keyboard;
  };
  SendInputRecord() : keyboard{} {}
};
static_assert(sizeof(SendInputRecord) == (sizeof(void*) == 8 ? 40 : 28));

// The active keyboard layout as the system answers for it: VkKeyScanW (virtual key in the low
// byte, shift state in the high byte, -1 for no key) and MapVirtualKeyW.
struct KeyboardLayout {
  std::function<std::int16_t(char16_t character)> vk_key_scan;
  std::function<std::uint32_t(std::uint32_t code, std::uint32_t map_type)> map_virtual_key;
};

// A pixel position on an axis of `extent` pixels in the absolute range, rounded the way the
// system expects it back: (p * 65535 + sign(p) * ((extent - 1) / 2)) / (extent - 1). A
// one-pixel axis divides by 1. `extent` must be positive.
std::int32_t to_absolute(std::int32_t pixel, int extent);

// The SendInput record for one portable record. Fails when a character has no key in the
// layout, or a pointer move finds a screen dimension of 0.
Result<SendInputRecord> to_send_input(const keyboard::InputRecord& record,
                                      keyboard::ScreenSize screen, const KeyboardLayout& layout);
// A whole batch; the first record that cannot be built fails it before anything is sent.
Result<std::vector<SendInputRecord>> to_send_input(std::span<const keyboard::InputRecord> records,
                                                   keyboard::ScreenSize screen,
                                                   const KeyboardLayout& layout);

// SendInput answers how many events it injected; fewer than given means it was blocked.
Result<void> check_sent(std::uint32_t sent, std::size_t given);

}  // namespace tarnwick::windows
