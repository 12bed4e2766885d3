#pragma once

#include <vector>

#include "core/result.h"
#include "keyboard/desktop.h"

namespace tarnwick::keyboard {

// Injects keys and pointer events for one command and remembers every key it pressed and has
// not released yet. Whatever way the command ends, discarding the simulator releases those
// keys, so no command leaves Ctrl or Shift held down.
class InputSimulator {
 public:
  explicit InputSimulator(Desktop& desktop) : desktop_(desktop) {}
  ~InputSimulator();
  InputSimulator(const InputSimulator&) = delete;
  InputSimulator& operator=(const InputSimulator&) = delete;

  Result<void> press(Key key);
  Result<void> release(Key key);
  // Moves the pointer to a screen position in pixels.
  Result<void> move_to(int x, int y);
  // Right button down and up at the pointer, in one batch.
  Result<void> right_click();

 private:
  Desktop& desktop_;
  std::vector<Key> held_;
};

}  // namespace tarnwick::keyboard
