#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "host/single_instance.h"

namespace tarnwick::fake {

// The user's one copy in memory. `claim` answers what the test set (First by default) and notes
// the request it was given; a later start's request runs the handler at once when one is
// listening, or waits for it, as the real channel keeps a request that comes during start-up.
// After a hand-over, the other copy holds its claim for as many checks as the test set.
class FakeSingleInstance final : public host::SingleInstance {
 public:
  void set_claim(Result<host::InstanceClaim> claim);
  // The other copy holds its claim for the first `checks` checks, then answers `after`.
  void set_other_copy_holds(int checks, Result<bool> after = false);
  Result<host::InstanceClaim> claim(host::InstanceRequest request) override;
  void on_request(RequestHandler on_request) override;
  Result<bool> other_copy_holds_claim() override;

  // Another start sends `request`.
  void request(host::InstanceRequest request);
  // The requests `claim` was given, in order.
  std::vector<host::InstanceRequest> claimed_with() const;
  int checks() const;

 private:
  mutable std::mutex mutex_;
  Result<host::InstanceClaim> claim_ = host::InstanceClaim{};
  std::vector<host::InstanceRequest> claimed_with_;
  int held_checks_ = 0;
  Result<bool> after_held_ = false;
  int checks_ = 0;
  host::WaitingRequests requests_;
};

}  // namespace tarnwick::fake
