#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>

#include "core/handover.h"

namespace tarnwick::windows {

// The object one of our windows was created for (its creation parameter): kept in the window's
// user data from WM_NCCREATE on; null before, and after the owner cleared it.
void* window_owner(HWND window, UINT message, LPARAM l);

// Windows belong to the thread that made them: their calls must run there. `MainThread` owns a
// message-only window on the thread that constructs it; work from other threads is queued and
// a message posted to that window, so it runs when the thread's message loop comes to it.
class MainThread {
 public:
  // On the thread that will run the message loop.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return GetCurrentThreadId() == thread_id_; }

  // Queues the work; it runs on the main thread later, in the order queued.
  void post(std::function<void()> work);

  // Runs the work on the main thread and answers its result: at once when already there,
  // otherwise queued and waited for. The message loop must be running (or about to run) and
  // must never wait for the calling thread.
  template <typename F>
  auto run(F work) -> std::invoke_result_t<F&> {
    if (is_current())
      return work();
    return hand_over_and_wait([this](std::function<void()> queued) { post(std::move(queued)); },
                              work);
  }

  // Runs the oldest queued work; the window procedure calls it for each posted message.
  void run_next();

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  DWORD thread_id_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tarnwick::windows
