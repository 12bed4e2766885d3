#include "engine/engine_log.h"

#include <vector>

namespace tarnwick::engine {

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Log:
      return "log";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "log";
}

void EngineLog::write(LogLevel level, std::string_view line) {
  out_.write(line);
  const LogLine entry{level, std::string(line)};
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, listener] : listeners_)
      listeners.push_back(listener);
  }
  // Outside the lock, so a listener may log or unsubscribe itself.
  for (const Listener& listener : listeners)
    listener(entry);
}

EngineLog::ListenerId EngineLog::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.emplace(next_id_, std::move(listener));
  return next_id_++;
}

void EngineLog::unsubscribe(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

}  // namespace tarnwick::engine
