#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "host/global_shortcuts.h"
#include "platform/linux/x11_accelerator.h"
#include "platform/linux/x11_connection.h"

namespace tarnwick::x11 {

// Global shortcuts on X11: each accelerator is a passive key grab on the root window, taken
// once for every combination of the lock keys (Caps Lock, Num Lock, Scroll Lock) so that a lit
// lock key does not disable it.
//
// Threads: the service runs its own X connection on a thread of its own, started by open() and
// ended by the destructor, which also releases every grab. Every call is handed to that thread
// and waits for its answer (a call from inside a handler runs at once). Presses and releases are
// delivered on that thread, through the handler given at registration: the owner hands them on
// to its own loop (the toolkit's main loop) if it must. A handler must not block for long: the
// next event waits for it.
//
// "Pressed" comes once per press: the server is asked for detectable auto-repeat, and a repeated
// press of a held key is dropped in any case. "Released" comes when the key goes up, whatever
// modifiers are still down then.
//
// A grab holds a key code, not a key: when the keyboard's mapping changes (another layout set
// with setxkbmap, a remapped key), every shortcut is grabbed again on the code its key has now.
// If another client holds that combination, the shortcut is dropped and `on_lost` is told.
//
// Failures: an accelerator that does not parse (see parse_accelerator), a key that is not on
// the keyboard, an accelerator registered already here, and a combination another client has
// grabbed: 'The shortcut "<accelerator>" is held by another application'.
class X11GlobalShortcuts final : public host::GlobalShortcuts {
 public:
  // Told the accelerator and the reason when a mapping change leaves a shortcut ungrabbed.
  using LostHandler = std::function<void(const std::string& accelerator, const std::string&)>;

  static Result<std::unique_ptr<X11GlobalShortcuts>> open(const char* display_name = nullptr,
                                                          LostHandler on_lost = {});
  ~X11GlobalShortcuts() override;

  Result<void> register_shortcut(const std::string& accelerator,
                                 host::ShortcutHandler handler) override;
  Result<void> unregister(const std::string& accelerator) override;
  Result<void> unregister_all() override;
  Result<bool> is_registered(const std::string& accelerator) override;

 private:
  struct Grab {
    unsigned modifiers = 0;
    KeyCode code = 0;
    bool operator==(const Grab&) const = default;
  };
  struct Registration {
    Accelerator keys;
    Grab grab;
    host::ShortcutHandler handler;
    bool down = false;
  };

  X11GlobalShortcuts(std::unique_ptr<Connection> connection, int wake_fd, LostHandler on_lost);

  // Runs the work on the event thread and answers its result.
  Result<void> run(std::function<Result<void>()> work);
  void loop();
  void handle(const XEvent& event);
  // The grab that catches these keys under the current mapping.
  Result<Grab> grab_for(const Accelerator& keys, const std::string& quoted) const;
  // Takes the grab in every lock variant; all or nothing.
  Result<void> take(const Grab& grab, const std::string& quoted);
  void ungrab(const Grab& grab);
  void grab_again();

  std::unique_ptr<Connection> connection_;
  Display* display_;
  int wake_fd_;
  LostHandler on_lost_;
  // The modifier bits of the lock keys, and every combination of them, grabbed along with each
  // accelerator's modifiers.
  unsigned lock_mask_ = 0;
  std::vector<unsigned> lock_variants_;

  std::mutex mutex_;  // guards the queue and the stop flag
  std::vector<std::function<void()>> queue_;
  bool stopping_ = false;

  // Owned by the event thread.
  std::map<std::string, Registration> registrations_;
  std::thread thread_;
};

}  // namespace tarnwick::x11
