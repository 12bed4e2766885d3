#include "platform/fake/fake_single_instance.h"

namespace tarnwick::fake {

void FakeSingleInstance::set_claim(Result<host::InstanceClaim> claim) {
  std::lock_guard lock(mutex_);
  claim_ = std::move(claim);
}

void FakeSingleInstance::set_other_copy_holds(int checks, Result<bool> after) {
  std::lock_guard lock(mutex_);
  held_checks_ = checks;
  after_held_ = std::move(after);
}

Result<host::InstanceClaim> FakeSingleInstance::claim(host::InstanceRequest request) {
  std::lock_guard lock(mutex_);
  claimed_with_.push_back(request);
  return claim_;
}

void FakeSingleInstance::on_request(RequestHandler on_request) {
  {
    std::lock_guard lock(mutex_);
    if (!claim_ || claim_.value().role != host::InstanceRole::First)
      return;
  }
  for (const host::InstanceRequest waiting : requests_.listen(on_request))
    on_request(waiting);
}

Result<bool> FakeSingleInstance::other_copy_holds_claim() {
  std::lock_guard lock(mutex_);
  if (checks_++ < held_checks_)
    return true;
  return after_held_;
}

void FakeSingleInstance::request(host::InstanceRequest request) {
  if (const RequestHandler on_request = requests_.arrive(request))
    on_request(request);
}

std::vector<host::InstanceRequest> FakeSingleInstance::claimed_with() const {
  std::lock_guard lock(mutex_);
  return claimed_with_;
}

int FakeSingleInstance::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

}  // namespace tarnwick::fake
