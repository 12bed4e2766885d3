// The press-to-paste benchmark's baseline: the least a tool does to replace a selection on this
// desktop. It grabs Ctrl+Alt+B as the program grabs its shortcut and, on each press, goes through
// the replace flow's waits with the same X11 calls and nothing else: no engine, no toolkit, no
// provider. The focus is given back through _NET_ACTIVE_WINDOW, the modifiers released and the
// chords sent through XTEST with their gaps, the selection read from CLIPBOARD as UTF8_STRING
// after 400 ms, "Hallo Welt" offered on CLIPBOARD in its place, then pasted with Ctrl+V; the
// copy's and the paste's waits each paced as one timeline, as the program's commands are. Prints
// "ready" once the key is grabbed, and runs until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char kResult[] = "Hallo Welt";

struct Desktop {
  Display* display = nullptr;
  Window root = None;
  Window own = None;  // owns the clipboard and takes the selection read into a property
  Atom clipboard = None;
  Atom utf8 = None;
  Atom targets = None;
  Atom active = None;
  Atom incoming = None;
  Atom stamp = None;
  bool owning = false;
  bool converted = false;
};

unsigned code(Desktop& d, KeySym sym) {
  return XKeysymToKeycode(d.display, sym);
}

void answer_request(Desktop& d, const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  const Atom property = request.property != None ? request.property : request.target;
  if (d.owning && request.target == d.targets) {
    const Atom offered[] = {d.targets, d.utf8, XA_STRING};
    XChangeProperty(d.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 3);
    reply.property = property;
  } else if (d.owning && (request.target == d.utf8 || request.target == XA_STRING)) {
    XChangeProperty(d.display, request.requestor, property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kResult), std::strlen(kResult));
    reply.property = property;
  }
  XSendEvent(d.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(d.display);
}

// Handles what comes in until `until` has passed or `done` holds; answers whether `done` held.
template <typename Done>
bool pump(Desktop& d, Clock::time_point until, Done done, bool* pressed = nullptr) {
  for (;;) {
    while (XPending(d.display) > 0) {
      XEvent event;
      XNextEvent(d.display, &event);
      if (event.type == KeyPress && pressed != nullptr)
        *pressed = true;
      else if (event.type == SelectionRequest)
        answer_request(d, event.xselectionrequest);
      else if (event.type == SelectionClear)
        d.owning = false;
      else if (event.type == SelectionNotify)
        d.converted = true;
    }
    if (done())
      return true;
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero())
      return false;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timespec timeout{static_cast<time_t>(micros / 1000000),
                     static_cast<long>(micros % 1000000) * 1000};
    pollfd watched{ConnectionNumber(d.display), POLLIN, 0};
    ppoll(&watched, 1, &timeout, nullptr);
  }
}

void wait(Desktop& d, int ms) {
  pump(d, Clock::now() + milliseconds(ms), [] { return false; });
}

void key(Desktop& d, KeySym sym, bool down) {
  XTestFakeKeyEvent(d.display, code(d, sym), down ? True : False, CurrentTime);
  XSync(d.display, False);
}

// The waits of one command as one timeline from its start, as the program paces them: each ends
// its duration after the one before it ended, and leaves at least half of it after a slow step.
struct Pace {
  Desktop& d;
  Clock::time_point due = Clock::now();
  void wait(int ms) {
    due = std::max(due + milliseconds(ms), Clock::now() + std::chrono::microseconds(ms * 500));
    pump(d, due, [] { return false; });
  }
};

// Ctrl down, gap, letter down, gap, letter up, gap, Ctrl up.
void chord(Desktop& d, Pace& pace, KeySym letter) {
  key(d, XK_Control_L, true);
  pace.wait(30);
  key(d, letter, true);
  pace.wait(30);
  key(d, letter, false);
  pace.wait(30);
  key(d, XK_Control_L, false);
}

void release_modifiers(Desktop& d) {
  for (KeySym sym : {XK_Control_L, XK_Alt_L, XK_Shift_L})
    key(d, sym, false);
}

Window active_window(Desktop& d) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window found = None;
  if (XGetWindowProperty(d.display, d.root, d.active, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 1)
      found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return found;
}

// The server's time, from a property change on our own window.
Time server_time(Desktop& d) {
  XChangeProperty(d.display, d.own, d.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XIfEvent(
      d.display, &event,
      [](Display*, XEvent* candidate, XPointer wanted) -> Bool {
        return candidate->type == PropertyNotify &&
               candidate->xproperty.atom == *reinterpret_cast<Atom*>(wanted);
      },
      reinterpret_cast<XPointer>(&d.stamp));
  return event.xproperty.time;
}

void activate(Desktop& d, Window target) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = d.active;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // a pager acting for the user
  event.xclient.data.l[1] = static_cast<long>(server_time(d));
  XSendEvent(d.display, d.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(d.display);
  pump(d, Clock::now() + milliseconds(200), [&] { return active_window(d) == target; });
}

std::string read_clipboard(Desktop& d) {
  d.converted = false;
  XConvertSelection(d.display, d.clipboard, d.utf8, d.incoming, d.own, CurrentTime);
  XFlush(d.display);
  if (!pump(d, Clock::now() + milliseconds(1000), [&] { return d.converted; }))
    return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(d.display, d.own, d.incoming, 0, 1 << 16, True, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

void replace(Desktop& d, Window target) {
  Pace copy{d};
  copy.wait(250);  // the shortcut's keys released
  activate(d, target);
  copy.wait(100);
  release_modifiers(d);
  copy.wait(50);
  chord(d, copy, XK_c);
  copy.wait(100);
  wait(d, 400);  // the application fills the clipboard
  const std::string copied = read_clipboard(d);
  std::printf("copied %zu bytes\n", copied.size());
  std::fflush(stdout);
  XSetSelectionOwner(d.display, d.clipboard, d.own, server_time(d));
  d.owning = XGetSelectionOwner(d.display, d.clipboard) == d.own;
  wait(d, 150);
  Pace paste{d};
  activate(d, target);
  paste.wait(100);
  release_modifiers(d);
  paste.wait(50);
  chord(d, paste, XK_v);
}

}  // namespace

int main() {
  Desktop d;
  d.display = XOpenDisplay(nullptr);
  if (d.display == nullptr) {
    std::fputs("paste_floor: cannot open the display\n", stderr);
    return 1;
  }
  d.root = DefaultRootWindow(d.display);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  d.own = XCreateWindow(d.display, d.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                        CWEventMask, &attributes);
  d.clipboard = XInternAtom(d.display, "CLIPBOARD", False);
  d.utf8 = XInternAtom(d.display, "UTF8_STRING", False);
  d.targets = XInternAtom(d.display, "TARGETS", False);
  d.active = XInternAtom(d.display, "_NET_ACTIVE_WINDOW", False);
  d.incoming = XInternAtom(d.display, "PASTE_FLOOR", False);
  d.stamp = XInternAtom(d.display, "PASTE_FLOOR_STAMP", False);
  XGrabKey(d.display, static_cast<int>(code(d, XK_b)), ControlMask | Mod1Mask, d.root, False,
           GrabModeAsync, GrabModeAsync);
  XSync(d.display, False);
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    bool pressed = false;
    pump(
        d, Clock::time_point::max(), [&] { return pressed; }, &pressed);
    std::puts("pressed");
    std::fflush(stdout);
    replace(d, active_window(d));
  }
}
