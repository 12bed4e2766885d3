#include "platform/windows/win32_foreground_watch.h"

#include <algorithm>
#include <mutex>

#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

// The process's watch, whose hooks call back here; the lock keeps a call from outliving it.
std::mutex g_watch_lock;
Win32ForegroundWatch* g_watch = nullptr;

HWINEVENTHOOK hook(DWORD event, WINEVENTPROC callback, DWORD process, DWORD thread) {
  return SetWinEventHook(event, event, nullptr, callback, process, thread, WINEVENT_OUTOFCONTEXT);
}

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

Result<std::unique_ptr<Win32ForegroundWatch>> Win32ForegroundWatch::open() {
  // Wine 8 takes the hooks and never calls them: a watch there would leave the target stale.
  if (under_wine())
    return fail(kUnderWine);
  std::lock_guard lock(g_watch_lock);
  if (g_watch != nullptr)
    return fail("The foreground is watched already");
  const HWINEVENTHOOK foreground = hook(EVENT_SYSTEM_FOREGROUND, on_event, 0, 0);
  if (foreground == nullptr)
    return system_failure("SetWinEventHook(EVENT_SYSTEM_FOREGROUND)");
  // The wake-ups are posted to this thread: it needs a message queue before any comes.
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  std::unique_ptr<Win32ForegroundWatch> watch(new Win32ForegroundWatch(foreground));
  watch->follow_foreground();
  g_watch = watch.get();
  return watch;
}

Win32ForegroundWatch::Win32ForegroundWatch(HWINEVENTHOOK foreground_hook)
    : foreground_hook_(foreground_hook) {}

Win32ForegroundWatch::~Win32ForegroundWatch() {
  {
    std::lock_guard lock(g_watch_lock);
    g_watch = nullptr;
  }
  if (title_hook_ != nullptr)
    UnhookWinEvent(title_hook_);
  UnhookWinEvent(foreground_hook_);
}

Result<void> Win32ForegroundWatch::wait_for_change() {
  const Result<bool> changed = next_change(INFINITE);
  return changed ? Result<void>{} : Result<void>{Error{changed.error()}};
}

Result<bool> Win32ForegroundWatch::wait_for_change(std::chrono::milliseconds limit) {
  return next_change(
      static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(limit.count(), 0)));
}

Result<bool> Win32ForegroundWatch::next_change(DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    // Taking the messages runs the hooks' calls made to this thread: every event queued counts
    // before the tracker looks, so a burst of them costs one look.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT)
        return fail("The tracker's thread was asked to quit");
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (moved_.exchange(false))
      follow_foreground();
    if (!title_failure_.empty())
      return fail(title_failure_);
    if (changed_.exchange(false))
      return true;
    DWORD left = INFINITE;
    if (timeout_ms != INFINITE) {
      const ULONGLONG now = GetTickCount64();
      left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    const DWORD waited = MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_ALLINPUT, 0);
    if (waited == WAIT_TIMEOUT)
      return false;
    if (waited == WAIT_FAILED)
      return system_failure("MsgWaitForMultipleObjectsEx");
  }
}

void Win32ForegroundWatch::follow_foreground() {
  if (title_hook_ != nullptr) {
    UnhookWinEvent(title_hook_);
    title_hook_ = nullptr;
  }
  const HWND window = GetForegroundWindow();
  title_window_ = window;
  DWORD process = 0;
  const DWORD thread = window != nullptr ? GetWindowThreadProcessId(window, &process) : 0;
  if (thread == 0)
    return;  // none in front, or gone already: no title to follow
  title_hook_ = hook(EVENT_OBJECT_NAMECHANGE, on_event, process, thread);
  if (title_hook_ == nullptr)
    title_failure_ = system_failure("SetWinEventHook(EVENT_OBJECT_NAMECHANGE)").message;
}

void CALLBACK Win32ForegroundWatch::on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object,
                                             LONG child, DWORD, DWORD) {
  std::lock_guard lock(g_watch_lock);
  if (g_watch != nullptr)
    g_watch->note(event, window, object, child);
}

void Win32ForegroundWatch::note(DWORD event, HWND window, LONG object, LONG child) {
  if (event == EVENT_SYSTEM_FOREGROUND) {
    moved_ = true;
  } else if (event != EVENT_OBJECT_NAMECHANGE || object != OBJID_WINDOW || child != CHILDID_SELF ||
             window != title_window_) {
    return;
  }
  changed_ = true;
  // Wakes the wait when the call came on another thread; one to itself is merely taken.
  PostThreadMessageW(thread_, WM_NULL, 0, 0);
}

keyboard::ForegroundWatchOpener win32_foreground_watch_opener() {
  return keyboard::opener_of<Win32ForegroundWatch>();
}

}  // namespace tarnwick::windows
