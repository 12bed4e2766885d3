#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "keyboard/input_context.h"

namespace tarnwick::keyboard {

// Time a restored window gets to come back before it is brought to the front.
inline constexpr Millis kRestoreSettle{50};

// Brings the window in SAVED_HWND back to the front before keystrokes are sent to it. Fails
// only when nothing is saved ("No saved HWND") or the record's lock is unusable; a refusal by
// the window system is logged and counts as success, since the caller sends its keys anyway.
Result<void> restore_foreground_window(const InputContext& context);

}  // namespace tarnwick::keyboard
