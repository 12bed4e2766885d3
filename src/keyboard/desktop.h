#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::keyboard {

// A native window handle: pointer-sized and signed, 0 means none. Logged in signed decimal.
using Hwnd = std::intptr_t;
using ThreadId = std::uint32_t;

// What input automation asks of the window system. The calls mirror the Windows user-interface
// services one to one, so the rules built on them read like the platform's own; other backends
// answer them in their terms.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // The window in front, 0 when there is none.
  virtual Hwnd foreground_window() = 0;
  // Title length in UTF-16 units, 0 when there is no title.
  virtual int window_text_length(Hwnd window) = 0;
  // Fills at most `capacity` units including the terminator; answers the units copied (none: empty).
  virtual std::u16string window_text(Hwnd window, int capacity) = 0;

  virtual bool is_minimized(Hwnd window) = 0;
  // Restores a minimised window to its previous size and place.
  virtual void restore_window(Hwnd window) = 0;

  // The thread that created the window, 0 when there is none.
  virtual ThreadId window_thread(Hwnd window) = 0;
  virtual ThreadId current_thread() = 0;
  virtual bool attach_thread_input(ThreadId from, ThreadId to, bool attach) = 0;
  virtual bool set_foreground_window(Hwnd window) = 0;
};

}  // namespace tarnwick::keyboard
