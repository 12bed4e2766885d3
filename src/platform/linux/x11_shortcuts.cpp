/*
 * Grabs key combinations on the root window and calls a handler when one is pressed and released.
 * While the thread runs, it alone uses the connection and the registrations: the public calls pass
 * their work to run(), which queues it, wakes loop() through an eventfd and blocks for the answer.
 * loop() runs the queued work first, then gives X events to handle(). The mutex guards just the
 * queue and the stop flag. Handlers run on the same thread, so a slow one holds up the other
 * shortcuts and any caller waiting in run().
 */
#include "platform/linux/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <future>
#include <set>

#include "platform/linux/x11_accelerator.h"

namespace tarnwick::x11 {

namespace {

// The modifier bits that tell shortcuts apart; the lock keys' bits are masked off.
constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The modifier bit a lock key is mapped to (Num Lock is usually Mod2), 0 when none.
unsigned modifier_bit_of(Display* display, KeySym lock_key) {
  const KeyCode code = XKeysymToKeycode(display, lock_key);
  // Must end here: unused slots in the modifier map also hold 0, so a missing key would match the
  // first of them.
  if (code == 0)
    return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned bit = 0;
  // The map has eight rows of max_keypermod codes, one row for each modifier bit. With four codes
  // to a row, a key found at index 16 is in row 4 and gives 1 << 4 = 16, Mod2Mask.
  for (int modifier = 0; modifier < 8 && bit == 0; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
        bit = 1U << modifier;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return bit;
}

}  // namespace

Result<std::unique_ptr<X11GlobalShortcuts>> X11GlobalShortcuts::open(const char* display_name,
                                                                     LostHandler on_lost) {
  Result<std::unique_ptr<Connection>> connection = Connection::open(display_name);
  if (!connection)
    return Error{connection.error()};
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0)
    return fail("Cannot create the shortcut thread's wake-up descriptor");
  return std::unique_ptr<X11GlobalShortcuts>(
      new X11GlobalShortcuts(std::move(connection).value(), wake, std::move(on_lost)));
}

X11GlobalShortcuts::X11GlobalShortcuts(std::unique_ptr<Connection> connection, int wake_fd,
                                       LostHandler on_lost)
    : connection_(std::move(connection)),
      display_(connection_->display()),
      wake_fd_(wake_fd),
      on_lost_(std::move(on_lost)) {
  // Without it a held key repeats as release-press pairs, each a new "Pressed".
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);

  std::set<unsigned> locks = {LockMask, modifier_bit_of(display_, XK_Num_Lock),
                              modifier_bit_of(display_, XK_Scroll_Lock)};
  locks.erase(0);
  // A grab matches the exact modifier state, so a shortcut has to be grabbed with every
  // combination of lock bits or it goes dead while Caps Lock is on. With locks 2 and 16 the set
  // grows from {0} to {0, 2} to {0, 2, 16, 18}.
  std::set<unsigned> variants = {0};
  for (unsigned lock : locks) {
    lock_mask_ |= lock;
    std::set<unsigned> with_lock;
    for (unsigned variant : variants)
      with_lock.insert(variant | lock);
    variants.insert(with_lock.begin(), with_lock.end());
  }
  lock_variants_.assign(variants.begin(), variants.end());
  // Started last: the thread reads the lock mask and the variants without a lock.
  thread_ = std::thread([this] { loop(); });
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  (void)eventfd_write(wake_fd_, 1);
  thread_.join();
  // The thread is gone: its connection is ours to use now.
  for (const auto& [accelerator, registration] : registrations_)
    ungrab(registration.grab);
  XSync(display_, False);
  close(wake_fd_);
}

Result<void> X11GlobalShortcuts::run(std::function<Result<void>()> work) {
  // Work asked for by a handler runs in place; queued, it would wait for the very thread it
  // blocks.
  if (std::this_thread::get_id() == thread_.get_id())
    return work();
  // Shared because std::function needs a copyable callable and a packaged_task can only be moved.
  auto task = std::make_shared<std::packaged_task<Result<void>()>>(std::move(work));
  std::future<Result<void>> answer = task->get_future();
  {
    // The flag and the queue share this lock: work queued before the stop is still answered by
    // loop()'s final swap, and later work is refused, so no caller is left waiting.
    std::lock_guard lock(mutex_);
    if (stopping_)
      return fail("The shortcut service has stopped");
    queue_.push_back([task] { (*task)(); });
  }
  (void)eventfd_write(wake_fd_, 1);
  return answer.get();
}

void X11GlobalShortcuts::loop() {
  std::array<pollfd, 2> watched = {pollfd{ConnectionNumber(display_), POLLIN, 0},
                                   pollfd{wake_fd_, POLLIN, 0}};
  while (true) {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        break;
      tasks.swap(queue_);
    }
    for (const std::function<void()>& task : tasks)
      task();
    // After the tasks: their requests may have read events into the queue already.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
    // A wake written since the swap keeps the counter above zero, so this returns at once and the
    // new work is not missed.
    poll(watched.data(), watched.size(), -1);
    // Empties the wake counter; without a wake pending the read fails at once, which is fine.
    eventfd_t count = 0;
    (void)eventfd_read(wake_fd_, &count);
  }
  // Whoever still waits gets an answer.
  std::vector<std::function<void()>> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
  }
  for (const std::function<void()>& task : left)
    task();
}

void X11GlobalShortcuts::handle(const XEvent& event) {
  if (event.type == MappingNotify) {
    XMappingEvent mapping = event.xmapping;
    // Comes before grab_again(), which looks key codes up in Xlib's cached mapping.
    XRefreshKeyboardMapping(&mapping);
    if (mapping.request == MappingKeyboard)
      grab_again();
    return;
  }
  if (event.type != KeyPress && event.type != KeyRelease)
    return;
  const KeyCode code = static_cast<KeyCode>(event.xkey.keycode);
  // Drops the pointer button bits and the locks. With a lock mask of 18, Control plus Num Lock
  // arrives as 4 | 16 = 20 and leaves 4.
  const unsigned modifiers = event.xkey.state & kModifierBits & ~lock_mask_;
  for (auto& [accelerator, registration] : registrations_) {
    if (registration.grab.code != code)
      continue;
    host::ShortcutHandler handler;
    host::ShortcutState state{};
    if (event.type == KeyPress && registration.grab.modifiers == modifiers) {
      // A held key repeats its press; only the first one counts.
      if (registration.down)
        return;
      registration.down = true;
      state = host::ShortcutState::Pressed;
    } else if (event.type == KeyRelease && registration.down) {
      // Modifiers are not compared: if Control is let go before the key, the release comes without
      // its bit and must still end the press.
      registration.down = false;
      state = host::ShortcutState::Released;
    } else {
      continue;
    }
    // The handler may change the registrations; nothing here is used after it.
    handler = registration.handler;
    handler(state);
    return;
  }
}

void X11GlobalShortcuts::grab_again() {
  for (auto entry = registrations_.begin(); entry != registrations_.end();) {
    auto& [accelerator, registration] = *entry;
    const std::string quoted = "\"" + accelerator + "\"";
    Result<Grab> now = grab_for(registration.keys, quoted);
    // An unchanged grab is left alone, along with its pressed state.
    if (now && now.value() == registration.grab) {
      ++entry;
      continue;
    }
    ungrab(registration.grab);
    Result<void> taken = now ? take(now.value(), quoted) : Result<void>(Error{now.error()});
    if (taken) {
      registration.grab = now.value();
      // The old key's release no longer matches this grab; left set, the flag would make the next
      // press look like a repeat.
      registration.down = false;
      ++entry;
      continue;
    }
    if (on_lost_)
      on_lost_(accelerator, taken.error());
    entry = registrations_.erase(entry);
  }
  XSync(display_, False);
}

Result<X11GlobalShortcuts::Grab> X11GlobalShortcuts::grab_for(const Accelerator& keys,
                                                              const std::string& quoted) const {
  Grab grab{keys.modifiers, XKeysymToKeycode(display_, keys.key)};
  // XGrabKey takes code 0 as AnyKey, so going on would grab every key with these modifiers.
  if (grab.code == 0)
    return fail("The key of the shortcut " + quoted + " is not on this keyboard");
  // A symbol typed with Shift ("!", "~") is only pressed with Shift.
  if (XkbKeycodeToKeysym(display_, grab.code, 0, 0) != keys.key &&
      XkbKeycodeToKeysym(display_, grab.code, 0, 1) == keys.key) {
    // On a US layout "!" is the shifted level of the "1" key, so Control with "!" becomes 4 | 1 =
    // 5.
    grab.modifiers |= ShiftMask;
  }
  return grab;
}

// All or nothing: a refusal arrives later as an X error, so the trap collects the outcome of all
// variants in one sync, and one refused variant gives back the others.
Result<void> X11GlobalShortcuts::take(const Grab& grab, const std::string& quoted) {
  ErrorTrap trap(display_);
  for (unsigned variant : lock_variants_) {
    XGrabKey(display_, grab.code, grab.modifiers | variant, connection_->root(), False,
             GrabModeAsync, GrabModeAsync);
  }
  const int error = trap.sync();
  if (error == 0)
    return {};
  // Some variants may have been granted before the refusal.
  ungrab(grab);
  trap.sync();
  if (error == BadAccess)
    return fail("The shortcut " + quoted + " is held by another application");
  return fail("The shortcut " + quoted + " could not be registered (X error " +
              std::to_string(error) + ")");
}

// Leaves the requests in Xlib's buffer; callers sync when they are done.
void X11GlobalShortcuts::ungrab(const Grab& grab) {
  for (unsigned variant : lock_variants_)
    XUngrabKey(display_, grab.code, grab.modifiers | variant, connection_->root());
}

Result<void> X11GlobalShortcuts::register_shortcut(const std::string& accelerator,
                                                   host::ShortcutHandler handler) {
  const Result<Accelerator> parsed = parse_accelerator(accelerator);
  if (!parsed)
    return Error{parsed.error()};
  return run([this, accelerator, parsed = parsed.value(),
              handler = std::move(handler)]() mutable -> Result<void> {
    const std::string quoted = "\"" + accelerator + "\"";
    if (registrations_.contains(accelerator))
      return fail("The shortcut " + quoted + " is registered already");
    const Result<Grab> grab = grab_for(parsed, quoted);
    if (!grab)
      return Error{grab.error()};
    // Two spellings can mean the same keys. The server would not refuse the second grab, as it
    // comes from the same client, and handle() would stop at the first match.
    for (const auto& [other, registration] : registrations_) {
      if (registration.grab == grab.value())
        return fail("The shortcut " + quoted + " is the same keys as \"" + other + "\"");
    }
    if (Result<void> taken = take(grab.value(), quoted); !taken)
      return taken;
    registrations_[accelerator] = Registration{parsed, grab.value(), std::move(handler)};
    return {};
  });
}

Result<void> X11GlobalShortcuts::unregister(const std::string& accelerator) {
  return run([this, accelerator]() -> Result<void> {
    const auto found = registrations_.find(accelerator);
    if (found == registrations_.end())
      return fail("The shortcut \"" + accelerator + "\" is not registered");
    ungrab(found->second.grab);
    // Once the caller has its answer, the server has released the keys and another application can
    // take them.
    XSync(display_, False);
    registrations_.erase(found);
    return {};
  });
}

Result<void> X11GlobalShortcuts::unregister_all() {
  return run([this]() -> Result<void> {
    for (const auto& [accelerator, registration] : registrations_)
      ungrab(registration.grab);
    XSync(display_, False);
    registrations_.clear();
    return {};
  });
}

Result<bool> X11GlobalShortcuts::is_registered(const std::string& accelerator) {
  bool registered = false;
  // Capturing locals by reference works because run() returns only after the work has finished or
  // been refused.
  const Result<void> asked = run([this, &accelerator, &registered]() -> Result<void> {
    registered = registrations_.contains(accelerator);
    return {};
  });
  if (!asked)
    return Error{asked.error()};
  return registered;
}

}  // namespace tarnwick::x11
