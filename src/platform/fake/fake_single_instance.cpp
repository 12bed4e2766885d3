#include "platform/fake/fake_single_instance.h"

namespace tarnwick::fake {

void FakeSingleInstance::set_claim(Result<host::InstanceClaim> claim) {
  std::lock_guard lock(mutex_);
  claim_ = std::move(claim);
}

Result<host::InstanceClaim> FakeSingleInstance::claim() {
  std::lock_guard lock(mutex_);
  return claim_;
}

void FakeSingleInstance::on_show_request(std::function<void()> on_show) {
  {
    std::lock_guard lock(mutex_);
    if (!claim_ || claim_.value().role != host::InstanceRole::First)
      return;
  }
  for (int waiting = shows_.listen(on_show); waiting > 0; --waiting)
    on_show();
}

void FakeSingleInstance::request_show() {
  if (const std::function<void()> on_show = shows_.arrive())
    on_show();
}

}  // namespace tarnwick::fake
