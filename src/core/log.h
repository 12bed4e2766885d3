#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The host's log: one level, plain lines, each already carrying its bracketed prefix
// ("[simulate_copy] Done"). Where the lines end up is the backend's business.
class LineLog {
 public:
  virtual ~LineLog() = default;
  virtual void write(std::string_view line) = 0;
};

// Writes each line to standard output and flushes, so lines of concurrent commands never
// interleave.
class StdoutLog final : public LineLog {
 public:
  void write(std::string_view line) override;

 private:
  std::mutex mutex_;
};

// Keeps every line; tests read them back.
class MemoryLog final : public LineLog {
 public:
  void write(std::string_view line) override;
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Hands each line to a callback (the simulator turns lines into JSON records).
class CallbackLog final : public LineLog {
 public:
  explicit CallbackLog(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}
  void write(std::string_view line) override { sink_(line); }

 private:
  std::function<void(std::string_view)> sink_;
};

}  // namespace tarnwick
