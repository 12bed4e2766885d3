#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace tarnwick {

// Hands `work` to another thread through `post` (which queues it there) and waits for its
// result. The other thread must never wait for the calling one.
template <typename F>
auto hand_over_and_wait(const std::function<void(std::function<void()>)>& post, F& work)
    -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  std::promise<R> promise;
  std::future<R> result = promise.get_future();
  post([&] {
    if constexpr (std::is_void_v<R>) {
      work();
      promise.set_value();
    } else {
      promise.set_value(work());
    }
  });
  return result.get();
}

}  // namespace tarnwick
