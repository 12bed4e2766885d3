#pragma once

#include <functional>
#include <mutex>

#include "host/single_instance.h"

namespace tarnwick::fake {

// The user's one copy in memory. `claim` answers what the test set (First by default); a later
// start's request runs the handler at once when one is listening, or waits for it, as the real
// channel keeps a request that comes during start-up.
class FakeSingleInstance final : public host::SingleInstance {
 public:
  void set_claim(Result<host::InstanceClaim> claim);
  Result<host::InstanceClaim> claim() override;
  void on_show_request(std::function<void()> on_show) override;

  // Another start asks for the settings window.
  void request_show();

 private:
  std::mutex mutex_;
  Result<host::InstanceClaim> claim_ = host::InstanceClaim{};
  host::WaitingShows shows_;
};

}  // namespace tarnwick::fake
