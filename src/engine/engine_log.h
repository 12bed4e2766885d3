#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/log.h"

namespace tarnwick::engine {

enum class LogLevel { Log, Warning, Error };

// "log", "warning" or "error": how the level is written where lines travel as JSON.
const char* level_name(LogLevel level);

struct LogLine {
  LogLevel level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

// The engine's log: plain lines at three levels, each written to standard output (through
// `out`) and handed to every listener (the settings window's console subscribes). Callers never
// pass an API key or a captured text; texts appear by their length only.
class EngineLog {
 public:
  explicit EngineLog(LineLog& out) : out_(out) {}

  void log(std::string_view line) { write(LogLevel::Log, line); }
  void warn(std::string_view line) { write(LogLevel::Warning, line); }
  void error(std::string_view line) { write(LogLevel::Error, line); }
  void write(LogLevel level, std::string_view line);

  using Listener = std::function<void(const LogLine&)>;
  using ListenerId = std::uint64_t;
  ListenerId subscribe(Listener listener);
  void unsubscribe(ListenerId id);

 private:
  LineLog& out_;
  std::mutex mutex_;
  ListenerId next_id_ = 1;
  std::map<ListenerId, Listener> listeners_;
};

}  // namespace tarnwick::engine
