#include "platform/fake/fake_desktop.h"

#include "core/text.h"

namespace tarnwick::fake {

FakeDesktop::FakeDesktop(Recorder& recorder) : recorder_(recorder) {}

keyboard::Hwnd FakeDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

int FakeDesktop::window_text_length(keyboard::Hwnd window) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(window);
  return found == windows_.end() ? 0 : static_cast<int>(found->second.title.size());
}

std::u16string FakeDesktop::window_text(keyboard::Hwnd window, int capacity) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(window);
  if (found == windows_.end() || found->second.title_unreadable || capacity <= 1) return {};
  return found->second.title.substr(0, static_cast<std::size_t>(capacity - 1));
}

bool FakeDesktop::is_minimized(keyboard::Hwnd window) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(window);
  return found != windows_.end() && found->second.minimized;
}

void FakeDesktop::restore_window(keyboard::Hwnd window) {
  recorder_.record({{"desktop", "restore_window"}, {"hwnd", window}});
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(window);
  if (found != windows_.end()) found->second.minimized = false;
}

keyboard::ThreadId FakeDesktop::window_thread(keyboard::Hwnd window) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(window);
  return found == windows_.end() ? 0 : found->second.thread;
}

keyboard::ThreadId FakeDesktop::current_thread() {
  std::lock_guard lock(mutex_);
  return current_thread_;
}

bool FakeDesktop::attach_thread_input(keyboard::ThreadId from, keyboard::ThreadId to,
                                      bool attach) {
  bool succeeds = false;
  {
    std::lock_guard lock(mutex_);
    succeeds = attach_succeeds_;
  }
  recorder_.record({{"desktop", "attach_thread_input"},
                    {"from", from},
                    {"to", to},
                    {"attach", attach},
                    {"ok", succeeds}});
  return succeeds;
}

bool FakeDesktop::set_foreground_window(keyboard::Hwnd window) {
  bool accepted = false;
  {
    std::lock_guard lock(mutex_);
    accepted = !foreground_refused_ && windows_.contains(window);
    if (accepted) foreground_ = window;
  }
  recorder_.record({{"desktop", "set_foreground_window"}, {"hwnd", window}, {"ok", accepted}});
  return accepted;
}

void FakeDesktop::add_window(keyboard::Hwnd handle, const std::string& title,
                             keyboard::ThreadId thread, bool minimized) {
  std::lock_guard lock(mutex_);
  windows_[handle] = Window{text::utf8_to_utf16(title), thread, minimized, false};
}

void FakeDesktop::add_window_utf16(keyboard::Hwnd handle, std::u16string title,
                                   keyboard::ThreadId thread) {
  std::lock_guard lock(mutex_);
  windows_[handle] = Window{std::move(title), thread, false, false};
}

void FakeDesktop::set_title(keyboard::Hwnd handle, const std::string& title) {
  std::lock_guard lock(mutex_);
  windows_[handle].title = text::utf8_to_utf16(title);
}

void FakeDesktop::set_title_unreadable(keyboard::Hwnd handle, bool unreadable) {
  std::lock_guard lock(mutex_);
  windows_[handle].title_unreadable = unreadable;
}

void FakeDesktop::remove_window(keyboard::Hwnd handle) {
  std::lock_guard lock(mutex_);
  windows_.erase(handle);
  if (foreground_ == handle) foreground_ = 0;
}

void FakeDesktop::set_foreground(keyboard::Hwnd handle) {
  std::lock_guard lock(mutex_);
  foreground_ = handle;
}

void FakeDesktop::set_current_thread(keyboard::ThreadId thread) {
  std::lock_guard lock(mutex_);
  current_thread_ = thread;
}

void FakeDesktop::set_attach_result(bool succeeds) {
  std::lock_guard lock(mutex_);
  attach_succeeds_ = succeeds;
}

void FakeDesktop::set_foreground_refused(bool refused) {
  std::lock_guard lock(mutex_);
  foreground_refused_ = refused;
}

std::optional<FakeDesktop::Window> FakeDesktop::window(keyboard::Hwnd handle) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(handle);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tarnwick::fake
