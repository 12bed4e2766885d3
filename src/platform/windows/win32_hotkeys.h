#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "host/global_shortcuts.h"

namespace tarnwick::windows {

// An accelerator as RegisterHotKey takes it: MOD_* bits and a virtual key.
struct HotKey {
  UINT modifiers = 0;
  UINT virtual_key = 0;
  bool operator==(const HotKey&) const = default;
};

// Parses an accelerator with the portable parser (host/accelerator.h) and turns it into Windows'
// modifier bits and virtual key: letters and digits are their own keys, other characters the key
// the active layout types them with (VkKeyScanW), named and function keys come from a table.
// Fails with the parser's text, or when the layout has no key for the character.
Result<HotKey> parse_hotkey(std::string_view accelerator);

// Global shortcuts through RegisterHotKey, on a thread of their own that owns a message-only
// window: the system posts WM_HOTKEY there, and the handlers run on that thread. Every
// registration carries MOD_NOREPEAT, so holding the keys down is one press. The system tells
// presses only: a handler never sees Released. The failure texts are those of the X11 backend;
// a combination another program holds "is held by another application".
class Win32GlobalShortcuts final : public host::GlobalShortcuts {
 public:
  Win32GlobalShortcuts();
  ~Win32GlobalShortcuts() override;
  Win32GlobalShortcuts(const Win32GlobalShortcuts&) = delete;
  Win32GlobalShortcuts& operator=(const Win32GlobalShortcuts&) = delete;

  Result<void> register_shortcut(const std::string& accelerator,
                                 host::ShortcutHandler handler) override;
  Result<void> unregister(const std::string& accelerator) override;
  Result<void> unregister_all() override;
  Result<bool> is_registered(const std::string& accelerator) override;

 private:
  struct Registration {
    int id = 0;
    HotKey hotkey;
    host::ShortcutHandler handler;
  };

  // Runs the work on the shortcut thread and waits for its answer.
  Result<void> on_thread(const std::function<Result<void>()>& work);
  void run();
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  std::mutex mutex_;
  std::condition_variable started_;
  HWND window_ = nullptr;
  bool ready_ = false;
  // Touched on the shortcut thread only.
  std::map<std::string, Registration> registered_;
  int next_id_ = 1;
  std::thread thread_;
};

}  // namespace tarnwick::windows
