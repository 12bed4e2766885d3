#pragma once

#include <functional>
#include <thread>
#include <type_traits>

#include "core/handover.h"

namespace tarnwick::linux_desktop {

// GTK and WebKit may only be touched from the thread that initialised them. Work from other
// threads is queued on that thread's main loop; `MainThread` remembers which thread that is.
class MainThread {
 public:
  // Taken on the thread that calls it: construct on the thread that runs GTK.
  MainThread() : id_(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Queues the work on the main loop; it runs there later, in the order queued.
  static void post(std::function<void()> work);

  // Runs the work on the main thread and answers its result: at once when already there,
  // otherwise queued and waited for. The main loop must be running (or about to run) and must
  // never wait for the calling thread.
  template <typename F>
  auto run(F work) const -> std::invoke_result_t<F&> {
    if (is_current())
      return work();
    return hand_over_and_wait(&MainThread::post, work);
  }

 private:
  std::thread::id id_;
};

}  // namespace tarnwick::linux_desktop
