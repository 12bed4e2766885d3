#include "platform/linux/x11_foreground_watch.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace tarnwick::x11 {

namespace {

constexpr int kNoLimit = -1;

}  // namespace

Result<std::unique_ptr<X11ForegroundWatch>> X11ForegroundWatch::open(const char* display_name) {
  Result<std::unique_ptr<Connection>> connection = Connection::open(display_name);
  if (!connection)
    return Error{connection.error()};
  const Connection& c = *connection.value();
  // A window manager that follows EWMH names its check window on the root and lists the
  // active window among what it supports; a property left behind by one that ended names a
  // window that no longer exists.
  const std::optional<unsigned long> check =
      read_cardinal(c.display(), c.root(), c.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
  const std::optional<Property> supported =
      read_property(c.display(), c.root(), c.atom("_NET_SUPPORTED"), XA_ATOM);
  const Atom active = c.atom("_NET_ACTIVE_WINDOW");
  if (!check || !supported || std::ranges::find(supported->items, active) == supported->items.end())
    return fail("The window manager does not report the active window (_NET_ACTIVE_WINDOW)");
  ErrorTrap trap(c.display());
  XSelectInput(c.display(), static_cast<Window>(*check), StructureNotifyMask);
  if (trap.sync() != 0)
    return fail("The window manager has ended (its _NET_SUPPORTING_WM_CHECK window is gone)");
  XSelectInput(c.display(), c.root(), PropertyChangeMask);
  std::unique_ptr<X11ForegroundWatch> watch(
      new X11ForegroundWatch(std::move(connection).value(), static_cast<Window>(*check)));
  watch->follow_active_window();
  return watch;
}

X11ForegroundWatch::X11ForegroundWatch(std::unique_ptr<Connection> connection, Window manager_check)
    : connection_(std::move(connection)),
      display_(connection_->display()),
      net_active_window_(connection_->atom("_NET_ACTIVE_WINDOW")),
      net_wm_name_(connection_->atom("_NET_WM_NAME")),
      manager_check_(manager_check) {}

Result<void> X11ForegroundWatch::wait_for_change() {
  const Result<bool> changed = next_change(kNoLimit);
  return changed ? Result<void>{} : Result<void>{Error{changed.error()}};
}

Result<bool> X11ForegroundWatch::wait_for_change(std::chrono::milliseconds limit) {
  return next_change(static_cast<int>(limit.count()));
}

Result<bool> X11ForegroundWatch::next_change(int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  bool changed = false;
  for (;;) {
    // Every event queued is taken before the tracker looks: a burst of them costs one look.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      const Result<bool> change = is_change(event);
      if (!change)
        return change;
      changed = changed || change.value();
    }
    if (changed)
      return true;
    int wait_ms = kNoLimit;
    if (timeout_ms != kNoLimit) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    const int ready = ::poll(&connection, 1, wait_ms);
    if (ready < 0 && errno != EINTR)
      return fail(std::string("Cannot wait for the X server: ") + std::strerror(errno));
    if (ready == 0)
      return false;
    // Xlib ends the process when it reads from a closed connection.
    if ((connection.revents & (POLLHUP | POLLERR)) != 0)
      return fail("The X server closed the connection");
  }
}

Result<bool> X11ForegroundWatch::is_change(const XEvent& event) {
  if (event.type == DestroyNotify && event.xdestroywindow.window == manager_check_)
    return fail("The window manager has ended (its _NET_SUPPORTING_WM_CHECK window is gone)");
  if (event.type != PropertyNotify)
    return false;
  const XPropertyEvent& property = event.xproperty;
  if (property.window == connection_->root()) {
    if (property.atom != net_active_window_)
      return false;
    follow_active_window();
    return true;
  }
  return property.window == active_ &&
         (property.atom == net_wm_name_ || property.atom == XA_WM_NAME);
}

void X11ForegroundWatch::follow_active_window() {
  const Window now =
      read_cardinal(display_, connection_->root(), net_active_window_, XA_WINDOW).value_or(None);
  // Either window may be gone already: nothing to watch on it then. The same id is selected
  // again all the same: a window manager can leave the id of a closed window in place, and the
  // server hand the id to a new window that comes to the front.
  ErrorTrap trap(display_);
  if (active_ != None && active_ != now)
    XSelectInput(display_, active_, NoEventMask);
  if (now != None)
    XSelectInput(display_, now, PropertyChangeMask);
  trap.sync();
  active_ = now;
}

keyboard::ForegroundWatchOpener x11_foreground_watch_opener() {
  return keyboard::opener_of<X11ForegroundWatch>();
}

}  // namespace tarnwick::x11
