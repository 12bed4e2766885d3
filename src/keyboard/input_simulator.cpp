#include "keyboard/input_simulator.h"

#include <algorithm>
#include <array>

namespace tarnwick::keyboard {

InputSimulator::~InputSimulator() {
  // Latest first, the way a person lets go of a chord. Each key gets one more try; a release the
  // platform refuses now cannot be helped.
  const std::vector<Key> held = held_;
  for (auto key = held.rbegin(); key != held.rend(); ++key)
    (void)release(*key);
}

Result<void> InputSimulator::press(Key key) {
  const InputRecord record = key_record(key, true);
  Result<void> sent = desktop_.send_input({&record, 1});
  if (sent && std::find(held_.begin(), held_.end(), key) == held_.end())
    held_.push_back(key);
  return sent;
}

Result<void> InputSimulator::release(Key key) {
  const InputRecord record = key_record(key, false);
  Result<void> sent = desktop_.send_input({&record, 1});
  // A refused release leaves the key held, so it is tried again when the simulator is discarded.
  if (sent)
    std::erase(held_, key);
  return sent;
}

Result<void> InputSimulator::move_to(int x, int y) {
  const InputRecord record = PointerMove{x, y};
  return desktop_.send_input({&record, 1});
}

Result<void> InputSimulator::right_click() {
  const std::array<InputRecord, 2> click = {RightButton{true}, RightButton{false}};
  return desktop_.send_input(click);
}

}  // namespace tarnwick::keyboard
