/*
 * Reads the saved handle, restores a minimised window and gives it kRestoreSettle to come back,
 * joins thread inputs, asks for the foreground, then undoes the joins. Only an unreadable record
 * or a saved 0 returns early, both before the window system is asked for anything.
 */
#include "keyboard/focus.h"

#include <string>

namespace tarnwick::keyboard {

Result<void> restore_foreground_window(const InputContext& context) {
  const Result<Hwnd> read = context.target.SAVED_HWND.get();
  if (!read)
    return Error{read.error()};
  const Hwnd saved = read.value();
  if (saved == 0)
    return fail("No saved HWND");

  Desktop& desktop = context.desktop;
  LineLog& log = context.log;
  if (desktop.is_minimized(saved)) {
    log.write("[restore_foreground_window] Window is minimized, restoring...");
    desktop.restore_window(saved);
    context.clock.sleep_for(kRestoreSettle);
  }

  // The window system only lets a thread that shares input with the one in front change the
  // foreground, so both our thread and the target's borrow the front thread's input briefly.
  const Hwnd front = desktop.foreground_window();
  const ThreadId foreground = front == 0 ? 0 : desktop.window_thread(front);
  const ThreadId current = desktop.current_thread();
  const ThreadId target = desktop.window_thread(saved);
  log.write("[restore_foreground_window] Threads: current=" + std::to_string(current) +
            ", foreground=" + std::to_string(foreground) + ", target=" + std::to_string(target));

  // Each flag means the attach was both needed and granted, so only joins made here are undone
  // below. A refused attach does not stop the foreground request.
  const bool current_attached =
      current != foreground && desktop.attach_thread_input(current, foreground, true);
  // With current 5, foreground 7 and target 7, only thread 5 is attached, since the target already
  // is the front thread. With target 5, the attach above covers it.
  const bool target_attached = target != foreground && target != current &&
                               desktop.attach_thread_input(target, foreground, true);
  const bool accepted = desktop.set_foreground_window(saved);
  if (current_attached)
    desktop.attach_thread_input(current, foreground, false);
  if (target_attached)
    desktop.attach_thread_input(target, foreground, false);

  if (accepted) {
    log.write("[restore_foreground_window] Success: HWND " + std::to_string(saved));
  } else {
    log.write("[restore_foreground_window] SetForegroundWindow returned false for HWND " +
              std::to_string(saved));
  }
  return {};
}

}  // namespace tarnwick::keyboard
