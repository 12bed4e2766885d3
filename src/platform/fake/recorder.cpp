#include "platform/fake/recorder.h"

namespace tarnwick::fake {

void Recorder::record(Json effect) {
  std::function<void(const Json&)> listener;
  {
    std::lock_guard lock(mutex_);
    effects_.push_back(effect);
    listener = listener_;
  }
  if (listener)
    listener(effect);
}

std::vector<Json> Recorder::effects() const {
  std::lock_guard lock(mutex_);
  return effects_;
}

std::vector<Json> Recorder::of(const std::string& kind, const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> matching;
  for (const Json& effect : effects_) {
    const auto found = effect.find(kind);
    if (found != effect.end() && *found == name)
      matching.push_back(effect);
  }
  return matching;
}

void Recorder::clear() {
  std::lock_guard lock(mutex_);
  effects_.clear();
}

void Recorder::set_listener(std::function<void(const Json&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

}  // namespace tarnwick::fake
