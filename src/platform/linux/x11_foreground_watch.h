#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>

#include "core/result.h"
#include "keyboard/foreground_watch.h"
#include "platform/linux/x11_connection.h"

namespace tarnwick::x11 {

// Foreground changes as the window manager reports them: PropertyNotify of _NET_ACTIVE_WINDOW on
// the root window (another window in front), and of _NET_WM_NAME or WM_NAME on the active
// window (its new title). On a connection of its own, used only by the thread that waits.
class X11ForegroundWatch final : public keyboard::ForegroundWatch {
 public:
  // Fails when the display cannot be opened, or when no window manager there publishes
  // _NET_ACTIVE_WINDOW (an EWMH one: openbox, xfwm4, mutter, KWin, ...).
  static Result<std::unique_ptr<X11ForegroundWatch>> open(const char* display_name = nullptr);

  Result<void> wait_for_change() override;
  // Waits at most `limit`: true when a change came, false when the time was up first.
  Result<bool> wait_for_change(std::chrono::milliseconds limit);

 private:
  X11ForegroundWatch(std::unique_ptr<Connection> connection, Window manager_check);
  // -1: no limit.
  Result<bool> next_change(int timeout_ms);
  // Moves the title watch to the window now active.
  void follow_active_window();
  // Whether the event tells of a change (following a new active window); fails when it tells that
  // the window manager has ended, which leaves nobody to report the active window.
  Result<bool> is_change(const XEvent& event);

  std::unique_ptr<Connection> connection_;
  Display* display_;
  Atom net_active_window_;
  Atom net_wm_name_;
  // The window manager's _NET_SUPPORTING_WM_CHECK window, destroyed when it ends.
  Window manager_check_;
  Window active_ = None;
};

// Opens a watch on the default display for the tracker.
keyboard::ForegroundWatchOpener x11_foreground_watch_opener();

}  // namespace tarnwick::x11
