#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::windows {

// An OpenAI-compatible chat-completions service on 127.0.0.1 at a fixed port, where the program
// built for the tests finds its provider (its address is compiled in). Every request gets the
// same translation (or the same refusal); each request is kept as it came (head and body).
class FixedPortProvider {
 public:
  FixedPortProvider(std::uint16_t port, std::string translation);
  ~FixedPortProvider();
  FixedPortProvider(const FixedPortProvider&) = delete;
  FixedPortProvider& operator=(const FixedPortProvider&) = delete;

  // Empty when it listens; else why not.
  const std::string& failure() const { return failure_; }
  // From now on every request is refused with this status and body instead.
  void refuse_with(int status, std::string body);
  std::vector<std::string> requests();

 private:
  void serve();
  void answer(SOCKET client);

  std::string translation_;
  std::string failure_;
  int refusal_status_ = 0;  // 0: answers the translation
  std::string refusal_body_;
  SOCKET listener_ = INVALID_SOCKET;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tarnwick::windows
