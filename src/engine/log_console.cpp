#include "engine/log_console.h"

#include <chrono>

namespace tarnwick::engine {

Json console_line_json(const ConsoleLine& line) {
  return {{"seq", line.seq},
          {"time", line.time},
          {"level", level_name(line.level)},
          {"text", line.text}};
}

std::int64_t system_time_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

LogConsole::LogConsole(EngineLog& log, LineListener on_line, WallClock wall_clock)
    : log_(log), on_line_(std::move(on_line)), wall_clock_(std::move(wall_clock)) {
  listener_ = log_.subscribe([this](const LogLine& line) { add(line); });
}

LogConsole::~LogConsole() {
  log_.unsubscribe(listener_);
}

std::vector<ConsoleLine> LogConsole::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void LogConsole::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void LogConsole::add(const LogLine& line) {
  ConsoleLine entry;
  {
    std::lock_guard lock(mutex_);
    entry = {next_seq_++, wall_clock_(), line.level, line.text};
    lines_.push_back(entry);
    while (lines_.size() > kMaxLines)
      lines_.pop_front();
  }
  // Outside the lock: sending may wait for the main thread, which may be logging itself.
  if (on_line_)
    on_line_(entry);
}

}  // namespace tarnwick::engine
