/*
 * Writes lines to standard output or keeps them in memory, each log under its own mutex.
 */
#include "core/log.h"

#include <cstdio>

namespace tarnwick {

void StdoutLog::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  // The length is passed because a string_view need not end in a null byte.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void MemoryLog::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> MemoryLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void MemoryLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace tarnwick
