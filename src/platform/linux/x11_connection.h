#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tarnwick::x11 {

// Xlib reports protocol errors (a window that is gone, a key combination another client holds)
// through one process-wide handler whose default ends the process. Every connection opened here
// is registered with our handler instead: errors on it are dropped, or recorded by the ErrorTrap
// that is active on the calling thread. Errors on connections that are not ours (the toolkit's)
// go on to the handler installed before ours, so a toolkit that installs its own handler keeps
// its behaviour; a toolkit that replaces ours later is chained again at the next trap.
class ErrorTrap {
 public:
  // Starts recording errors of `display` on this thread.
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request made so far and answers the code of the
  // first error since the trap began (0: none).
  int sync();

 private:
  friend int handle_x_error(Display* display, XErrorEvent* event);
  Display* display_;
  int first_error_ = 0;
  ErrorTrap* outer_;
};

// One connection to the X server, closed when it goes. Not thread-safe: each owner guards its
// connection with its own lock or keeps it on one thread.
class Connection {
 public:
  // Opens the display named (nullptr: $DISPLAY). Fails with "Cannot open X display '<name>'".
  static Result<std::unique_ptr<Connection>> open(const char* display_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const;

 private:
  explicit Connection(Display* display) : display_(display) {}
  Display* display_;
};

// A window property as the server holds it. Items of format 32 are longs, as Xlib hands them out.
struct Property {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;  // format 8
  std::vector<unsigned long> items;  // format 32
};

// The whole property; absent when the window or the property does not exist (or has another
// type than `type`, when that is not AnyPropertyType).
std::optional<Property> read_property(Display* display, Window window, Atom property,
                                      Atom type = AnyPropertyType);

// The first 32-bit item of a property of the given type.
std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom property,
                                           Atom type);

// A fresh server timestamp: the time of a property change on `window` (which must select
// PropertyChangeMask and belong to this connection).
Time server_time(Display* display, Window window);

}  // namespace tarnwick::x11
