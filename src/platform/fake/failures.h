#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::fake {

// Operations a test has told to fail, by operation name ("show_window") or by operation and
// subject ("show_window:popup"); the subject-specific entry wins.
class Failures {
 public:
  void set(const std::string& operation, const std::string& text);
  void clear(const std::string& operation);
  std::optional<std::string> find(std::string_view operation, std::string_view subject = {}) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace tarnwick::fake
