#include "host/single_instance.h"

#include <utility>

#include "host/settings_window.h"

namespace tarnwick::host {

std::function<void()> WaitingShows::arrive() {
  std::lock_guard lock(mutex_);
  if (!on_show_)
    ++waiting_;
  return on_show_;
}

int WaitingShows::listen(std::function<void()> on_show) {
  std::lock_guard lock(mutex_);
  on_show_ = std::move(on_show);
  return std::exchange(waiting_, 0);
}

InstanceClaim hand_over(Clock& clock, Millis within, const std::function<Result<void>()>& send) {
  constexpr Millis kPause{50};
  const Millis deadline = clock.now() + within;
  for (;;) {
    const Result<void> sent = send();
    if (sent)
      return {InstanceRole::HandedOver, ""};
    if (clock.now() >= deadline)
      return {InstanceRole::Unanswered, sent.error()};
    clock.sleep_for(kPause);
  }
}

bool is_show_request(std::string_view received) {
  const std::size_t end = received.find('\n');
  return end != std::string_view::npos && received.substr(0, end + 1) == kShowRequest;
}

std::string refused_request(std::size_t bytes) {
  return "[Instance] Refused a request that is not \"show\" (" + std::to_string(bytes) + " bytes)";
}

std::optional<int> claim_single_instance(SingleInstance& instance, LineLog& log) {
  const Result<InstanceClaim> claimed = instance.claim();
  if (!claimed) {
    // Refusing to start over a missing folder would be worse than the fault the guard mends.
    log.write("[Instance] Cannot check for a running copy (" + claimed.error() +
              "); starting anyway");
    return std::nullopt;
  }
  switch (claimed.value().role) {
    case InstanceRole::First:
      return std::nullopt;
    case InstanceRole::HandedOver:
      log.write("[Instance] Handed over to the running copy, which shows its settings window");
      return 0;
    case InstanceRole::Unanswered:
      log.write("[Instance] Another copy is running but did not answer: " + claimed.value().reason);
      return 1;
  }
  return std::nullopt;
}

void serve_show_requests(SingleInstance& instance, Shell& shell, LineLog& log) {
  instance.on_show_request([&shell, &log] {
    log.write("[Instance] Another start asked for the settings window");
    reopen_settings_window(shell);
  });
}

}  // namespace tarnwick::host
