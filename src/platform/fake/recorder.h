#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"

namespace tarnwick::fake {

// One ordered list of everything the fakes did, shared by all of them, so a test (or the
// simulator) sees effects of the shell, the desktop and processes in the order they happened.
class Recorder {
 public:
  void record(Json effect);
  std::vector<Json> effects() const;
  // Effects whose field `kind` ("shell", "desktop", ...) equals `name`.
  std::vector<Json> of(const std::string& kind, const std::string& name) const;
  void clear();
  // Called for every effect as it is recorded (the simulator prints them).
  void set_listener(std::function<void(const Json&)> listener);

 private:
  mutable std::mutex mutex_;
  std::vector<Json> effects_;
  std::function<void(const Json&)> listener_;
};

}  // namespace tarnwick::fake
