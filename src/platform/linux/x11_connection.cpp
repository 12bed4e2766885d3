#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>

#include <atomic>
#include <mutex>
#include <set>

namespace tarnwick::x11 {

namespace {

std::mutex g_mutex;
std::set<Display*> g_ours;
std::atomic<XErrorHandler> g_previous{nullptr};
thread_local ErrorTrap* t_trap = nullptr;

bool is_ours(Display* display) {
  std::lock_guard lock(g_mutex);
  return g_ours.contains(display);
}

}  // namespace

int handle_x_error(Display* display, XErrorEvent* event) {
  for (ErrorTrap* trap = t_trap; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ == display) {
      if (trap->first_error_ == 0)
        trap->first_error_ = event->error_code;
      return 0;
    }
  }
  if (is_ours(display))
    return 0;
  const XErrorHandler previous = g_previous.load();
  return previous != nullptr ? previous(display, event) : 0;
}

namespace {

// Puts our handler in place, remembering whatever another library installed meanwhile.
void install_handler() {
  std::lock_guard lock(g_mutex);
  const XErrorHandler current = XSetErrorHandler(handle_x_error);
  if (current != handle_x_error)
    g_previous.store(current);
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(t_trap) {
  install_handler();
  // Errors of earlier requests belong to nobody.
  XSync(display_, False);
  t_trap = this;
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  t_trap = outer_;
}

int ErrorTrap::sync() {
  XSync(display_, False);
  return first_error_;
}

Result<std::unique_ptr<Connection>> Connection::open(const char* display_name) {
  install_handler();
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) {
    const char* shown = display_name != nullptr ? display_name : XDisplayName(nullptr);
    return fail(std::string("Cannot open X display '") + (shown != nullptr ? shown : "") + "'");
  }
  {
    std::lock_guard lock(g_mutex);
    g_ours.insert(display);
  }
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
  XCloseDisplay(display_);
  std::lock_guard lock(g_mutex);
  g_ours.erase(display_);
}

Atom Connection::atom(const char* name) const {
  return XInternAtom(display_, name, False);
}

std::optional<Property> read_property(Display* display, Window window, Atom property, Atom type) {
  Property read;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // Titles and lists are small; a megabyte is more than any property worth reading here.
  constexpr long kMaxLongs = 1L << 18;
  if (XGetWindowProperty(display, window, property, 0, kMaxLongs, False, type, &read.type,
                         &read.format, &count, &remaining, &data) != Success) {
    return std::nullopt;
  }
  const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (read.type == None || (type != AnyPropertyType && read.type != type))
    return std::nullopt;
  if (read.format == 8) {
    read.bytes.assign(data, data + count);
  } else if (read.format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    read.items.assign(items, items + count);
  }
  return read;
}

std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom property,
                                           Atom type) {
  const std::optional<Property> read = read_property(display, window, property, type);
  if (!read || read->format != 32 || read->items.empty())
    return std::nullopt;
  return read->items.front();
}

Time server_time(Display* display, Window window) {
  const Atom stamp = XInternAtom(display, "TARNWICK_TIMESTAMP", False);
  // Appending nothing changes nothing but still tells us the server's time.
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  struct Match {
    Window window;
    Atom atom;
  } match{window, stamp};
  XEvent event;
  XIfEvent(
      display, &event,
      [](Display*, XEvent* candidate, XPointer arg) -> Bool {
        const auto* wanted = reinterpret_cast<const Match*>(arg);
        return candidate->type == PropertyNotify && candidate->xproperty.window == wanted->window &&
               candidate->xproperty.atom == wanted->atom;
      },
      reinterpret_cast<XPointer>(&match));
  return event.xproperty.time;
}

}  // namespace tarnwick::x11
