#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "keyboard/desktop.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// A scripted window system. Windows have a handle, a title, a thread and a minimised state;
// every call that changes something (restore, attach, bring to front) is recorded.
class FakeDesktop final : public keyboard::Desktop {
 public:
  struct Window {
    std::u16string title;
    keyboard::ThreadId thread = 0;
    bool minimized = false;
    bool title_unreadable = false;  // the length is known but the text read copies nothing
  };

  explicit FakeDesktop(Recorder& recorder);

  keyboard::Hwnd foreground_window() override;
  int window_text_length(keyboard::Hwnd window) override;
  std::u16string window_text(keyboard::Hwnd window, int capacity) override;
  bool is_minimized(keyboard::Hwnd window) override;
  void restore_window(keyboard::Hwnd window) override;
  keyboard::ThreadId window_thread(keyboard::Hwnd window) override;
  keyboard::ThreadId current_thread() override;
  bool attach_thread_input(keyboard::ThreadId from, keyboard::ThreadId to, bool attach) override;
  bool set_foreground_window(keyboard::Hwnd window) override;

  // Scripting.
  void add_window(keyboard::Hwnd handle, const std::string& title, keyboard::ThreadId thread,
                  bool minimized = false);
  void add_window_utf16(keyboard::Hwnd handle, std::u16string title, keyboard::ThreadId thread);
  void set_title(keyboard::Hwnd handle, const std::string& title);
  void set_title_unreadable(keyboard::Hwnd handle, bool unreadable);
  void remove_window(keyboard::Hwnd handle);
  // Puts a window in front (0: nothing in front).
  void set_foreground(keyboard::Hwnd handle);
  void set_current_thread(keyboard::ThreadId thread);
  void set_attach_result(bool succeeds);
  void set_foreground_refused(bool refused);
  std::optional<Window> window(keyboard::Hwnd handle) const;

 private:
  Recorder& recorder_;
  mutable std::mutex mutex_;
  std::map<keyboard::Hwnd, Window> windows_;
  keyboard::Hwnd foreground_ = 0;
  keyboard::ThreadId current_thread_ = 1;
  bool attach_succeeds_ = true;
  bool foreground_refused_ = false;
};

}  // namespace tarnwick::fake
