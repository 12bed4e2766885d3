#include "engine/state_subscription.h"

namespace tarnwick::engine {

StateSubscription::~StateSubscription() {
  std::lock_guard lock(mutex_);
  if (id_)
    state_.unsubscribe(*id_);
}

bool StateSubscription::start(AppState::Observer observer) {
  std::lock_guard lock(mutex_);
  if (started_)
    return false;
  started_ = true;
  // Under the lock, so the owner's destruction cannot miss the subscription. Subscribing runs
  // no observer, so nothing can come back here meanwhile.
  id_ = state_.subscribe(std::move(observer));
  return true;
}

}  // namespace tarnwick::engine
