#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "engine/engine_log.h"

namespace tarnwick::testing {

// An engine log whose lines a test reads back with their levels.
class LogCapture {
 public:
  LogCapture() {
    log.subscribe([this](const engine::LogLine& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }

  std::vector<engine::LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> texts;
    for (const auto& line : lines())
      texts.push_back(line.text);
    return texts;
  }

  bool any_contains(const std::string& part) const {
    const auto all = texts();
    return std::any_of(all.begin(), all.end(), [&](const std::string& text) {
      return text.find(part) != std::string::npos;
    });
  }

  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  MemoryLog out;
  engine::EngineLog log{out};

 private:
  mutable std::mutex mutex_;
  std::vector<engine::LogLine> lines_;
};

}  // namespace tarnwick::testing
