#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "engine/engine_log.h"

namespace tarnwick::engine {

// One line of the settings window's console: the engine's log line with the moment it was
// written (milliseconds since the Unix epoch; the view shows it in local time) and a number that
// grows by one with each line, so a view that reads the kept lines and hears new ones at the
// same time can put them in order and drop the ones it already has.
struct ConsoleLine {
  std::uint64_t seq = 0;
  std::int64_t time = 0;
  LogLevel level = LogLevel::Log;
  std::string text;
  bool operator==(const ConsoleLine&) const = default;
};

// {"seq", "time", "level": "log" | "warning" | "error", "text"}
Json console_line_json(const ConsoleLine& line);

// Milliseconds since the Unix epoch, from the system's clock.
std::int64_t system_time_ms();

// Keeps the newest lines of the engine's log for the settings window, so that a settings page
// created again shows what came before, and hands each new line on (the session sends it to the
// views). Listens from construction to destruction.
class LogConsole {
 public:
  static constexpr std::size_t kMaxLines = 101;

  using WallClock = std::function<std::int64_t()>;
  // Runs on the thread that logged, outside the console's lock.
  using LineListener = std::function<void(const ConsoleLine&)>;

  LogConsole(EngineLog& log, LineListener on_line, WallClock wall_clock = system_time_ms);
  ~LogConsole();
  LogConsole(const LogConsole&) = delete;
  LogConsole& operator=(const LogConsole&) = delete;

  // Oldest first.
  std::vector<ConsoleLine> lines() const;
  void clear();

 private:
  void add(const LogLine& line);

  EngineLog& log_;
  LineListener on_line_;
  WallClock wall_clock_;
  mutable std::mutex mutex_;
  std::deque<ConsoleLine> lines_;
  std::uint64_t next_seq_ = 1;
  EngineLog::ListenerId listener_;
};

}  // namespace tarnwick::engine
