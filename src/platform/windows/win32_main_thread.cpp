#include "platform/windows/win32_main_thread.h"

#include <stdexcept>

namespace tarnwick::windows {

namespace {

constexpr wchar_t kClassName[] = L"TarnwickMainThread";
constexpr UINT kRunQueued = WM_APP + 1;

}  // namespace

void* window_owner(HWND window, UINT message, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  return reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

MainThread::MainThread() : thread_id_(GetCurrentThreadId()) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  // A second instance finds the class registered already.
  RegisterClassExW(&window_class);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), this);
  // Without it no other thread can hand anything over: nothing could work.
  if (window_ == nullptr)
    throw std::runtime_error("cannot create the main thread's message window");
}

MainThread::~MainThread() {
  DestroyWindow(window_);
}

void MainThread::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // One message per item: work that runs a modal loop of its own (a menu, a message box) still
  // lets the items queued meanwhile run inside that loop.
  PostMessageW(window_, kRunQueued, 0, 0);
}

void MainThread::run_next() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty())
      return;
    work = std::move(queue_.front());
    queue_.pop_front();
  }
  work();
}

LRESULT CALLBACK MainThread::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = static_cast<MainThread*>(window_owner(window, message, l));
  if (message == kRunQueued && self != nullptr) {
    self->run_next();
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace tarnwick::windows
