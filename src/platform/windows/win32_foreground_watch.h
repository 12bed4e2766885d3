#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"
#include "keyboard/foreground_watch.h"

namespace tarnwick::windows {

// Foreground changes as Windows reports them, out of context: EVENT_SYSTEM_FOREGROUND (another
// window in front) and EVENT_OBJECT_NAMECHANGE of the window in front (its new title), the
// latter hooked on that window's thread only, so other applications' controls renaming
// themselves do not wake the program. Windows calls the hooks on the thread that opened the watch
// while it waits and pumps its messages; a call only notes what happened and wakes that thread
// (posted, should a call ever come on another thread), which then moves the title hook itself.
// Under Wine 8 the hooks are taken and never called, so the watch does not open there.
inline constexpr const char* kUnderWine = "Wine reports no foreground changes to WinEvent hooks";

class Win32ForegroundWatch final : public keyboard::ForegroundWatch {
 public:
  // One watch per process. Fails when the system refuses the hook, and under Wine (kUnderWine).
  static Result<std::unique_ptr<Win32ForegroundWatch>> open();
  ~Win32ForegroundWatch() override;
  Win32ForegroundWatch(const Win32ForegroundWatch&) = delete;
  Win32ForegroundWatch& operator=(const Win32ForegroundWatch&) = delete;

  Result<void> wait_for_change() override;
  // Waits at most `limit`: true when a change came, false when the time was up first.
  Result<bool> wait_for_change(std::chrono::milliseconds limit);

 private:
  explicit Win32ForegroundWatch(HWINEVENTHOOK foreground_hook);
  Result<bool> next_change(DWORD timeout_ms);
  // Moves the title hook to the window now in front.
  void follow_foreground();
  static void CALLBACK on_event(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                                LONG child, DWORD thread, DWORD time);
  // Notes the event, and wakes the waiting thread when it is a change to look at.
  void note(DWORD event, HWND window, LONG object, LONG child);

  const DWORD thread_ = GetCurrentThreadId();
  HWINEVENTHOOK foreground_hook_;
  HWINEVENTHOOK title_hook_ = nullptr;
  // Written by the hooks' calls, on whatever thread Windows makes them.
  std::atomic<HWND> title_window_ = nullptr;
  std::atomic<bool> moved_ = false;
  std::atomic<bool> changed_ = false;
  // Why the title of the window in front cannot be followed; the watch then ends.
  std::string title_failure_;
};

// Opens a watch on the tracker's thread.
keyboard::ForegroundWatchOpener win32_foreground_watch_opener();

}  // namespace tarnwick::windows
