#include "platform/fake/failures.h"

namespace tarnwick::fake {

void Failures::set(const std::string& operation, const std::string& text) {
  std::lock_guard lock(mutex_);
  texts_[operation] = text;
}

void Failures::clear(const std::string& operation) {
  std::lock_guard lock(mutex_);
  texts_.erase(operation);
}

std::optional<std::string> Failures::find(std::string_view operation,
                                          std::string_view subject) const {
  std::lock_guard lock(mutex_);
  if (!subject.empty()) {
    const auto specific = texts_.find(std::string(operation) + ":" + std::string(subject));
    if (specific != texts_.end())
      return specific->second;
  }
  const auto general = texts_.find(operation);
  if (general != texts_.end())
    return general->second;
  return std::nullopt;
}

}  // namespace tarnwick::fake
