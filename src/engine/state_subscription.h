#pragma once

#include <mutex>
#include <optional>

#include "engine/app_state.h"

namespace tarnwick::engine {

// An observer of the application state that starts when its owner says and ends with it.
class StateSubscription {
 public:
  explicit StateSubscription(AppState& state) : state_(state) {}
  ~StateSubscription();
  StateSubscription(const StateSubscription&) = delete;
  StateSubscription& operator=(const StateSubscription&) = delete;

  // Subscribes `observer`; false (and nothing subscribed) when this already follows the state.
  bool start(AppState::Observer observer);

 private:
  AppState& state_;
  std::mutex mutex_;
  bool started_ = false;
  std::optional<AppState::ObserverId> id_;
};

}  // namespace tarnwick::engine
