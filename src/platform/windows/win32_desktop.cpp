#include "platform/windows/win32_desktop.h"

// Before the system's headers: its constants carry the names windows.h defines as macros.
#include "platform/windows/windows_input.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::windows {

namespace {

HWND handle(keyboard::Hwnd window) {
  return reinterpret_cast<HWND>(window);
}

static_assert(sizeof(windows::SendInputRecord) == sizeof(INPUT));

// The keys go to the window in front; its thread's layout may differ from this thread's.
windows::ScanCodeLookup receiving_layout() {
  const HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
  return [layout](std::uint16_t virtual_key) {
    return MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, layout);
  };
}

// The integrity level of a process's token: the last sub-authority of its mandatory label
// (0x2000 medium, 0x3000 high for a program started as administrator).
Result<DWORD> integrity_level(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token))
    return fail("OpenProcessToken failed: error " + std::to_string(GetLastError()));
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  // Aligned for the label and the SID it points into.
  std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
  const bool read =
      size != 0 && GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size);
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!read)
    return fail("GetTokenInformation(TokenIntegrityLevel) failed: error " + std::to_string(error));
  const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  if (count == 0)
    return fail("the integrity label has no level");
  return *GetSidSubAuthority(sid, count - 1);
}

bool key_down(int virtual_key) {
  return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

bool keys_down(keyboard::HeldKeys keys) {
  if (keys == keyboard::HeldKeys::modifiers) {
    for (const int modifier : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN}) {
      if (key_down(modifier))
        return true;
    }
    return false;
  }
  // From VK_BACK on: below it are the mouse buttons and VK_CANCEL.
  for (int key = VK_BACK; key <= 0xFE; ++key) {
    if (key != VK_XBUTTON1 && key != VK_XBUTTON2 && key_down(key))
      return true;
  }
  return false;
}

bool focused(HWND window) {
  if (GetForegroundWindow() != window)
    return false;
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) &&
         (info.hwndFocus != nullptr || info.hwndActive == window);
}

}  // namespace

EventWaited Win32Desktop::wait_keys_released(Clock& clock, keyboard::HeldKeys keys, Millis bound) {
  return poll_until(clock, bound, [keys] { return !keys_down(keys); });
}

EventWaited Win32Desktop::wait_focused(Clock& clock, keyboard::Hwnd window, Millis bound) {
  return poll_until(clock, bound, [window] { return focused(handle(window)); });
}

keyboard::Hwnd Win32Desktop::foreground_window() {
  return reinterpret_cast<keyboard::Hwnd>(GetForegroundWindow());
}

int Win32Desktop::window_text_length(keyboard::Hwnd window) {
  return GetWindowTextLengthW(handle(window));
}

std::u16string Win32Desktop::window_text(keyboard::Hwnd window, int capacity) {
  if (capacity <= 0)
    return {};
  std::wstring text(static_cast<std::size_t>(capacity), L'\0');
  const int copied = GetWindowTextW(handle(window), text.data(), capacity);
  return std::u16string(text.begin(), text.begin() + std::max(copied, 0));
}

bool Win32Desktop::is_minimized(keyboard::Hwnd window) {
  return IsIconic(handle(window));
}

void Win32Desktop::restore_window(keyboard::Hwnd window) {
  ShowWindow(handle(window), SW_RESTORE);
}

keyboard::ThreadId Win32Desktop::window_thread(keyboard::Hwnd window) {
  return GetWindowThreadProcessId(handle(window), nullptr);
}

keyboard::ThreadId Win32Desktop::current_thread() {
  return GetCurrentThreadId();
}

bool Win32Desktop::attach_thread_input(keyboard::ThreadId from, keyboard::ThreadId to,
                                       bool attach) {
  return AttachThreadInput(from, to, attach);
}

bool Win32Desktop::set_foreground_window(keyboard::Hwnd window) {
  return SetForegroundWindow(handle(window));
}

keyboard::ProcessId Win32Desktop::window_process(keyboard::Hwnd window) {
  DWORD process = 0;
  GetWindowThreadProcessId(handle(window), &process);
  return process;
}

std::u16string Win32Desktop::process_name(keyboard::ProcessId process) {
  HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (opened == nullptr)
    return {};
  wchar_t path[MAX_PATH];
  DWORD length = MAX_PATH;
  const bool named = QueryFullProcessImageNameW(opened, 0, path, &length);
  CloseHandle(opened);
  if (!named)
    return {};
  // The base name: what follows the last separator of the full image path.
  const std::wstring_view full(path, length);
  const std::wstring_view base = full.substr(full.find_last_of(L"\\/") + 1);
  return std::u16string(base.begin(), base.end());
}

Result<bool> Win32Desktop::process_above_our_integrity(keyboard::ProcessId process) {
  HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (opened == nullptr) {
    return fail("cannot open process " + std::to_string(process) + ": error " +
                std::to_string(GetLastError()));
  }
  const Result<DWORD> theirs = integrity_level(opened);
  CloseHandle(opened);
  if (!theirs)
    return Error{theirs.error()};
  const Result<DWORD> ours = integrity_level(GetCurrentProcess());
  if (!ours)
    return Error{ours.error()};
  return theirs.value() > ours.value();
}

std::optional<keyboard::Rect> Win32Desktop::window_rect(keyboard::Hwnd window) {
  RECT rect;
  if (!GetWindowRect(handle(window), &rect))
    return std::nullopt;
  return keyboard::Rect{rect.left, rect.top, rect.right, rect.bottom};
}

keyboard::ScreenSize Win32Desktop::screen_size() {
  return {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN),
          GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN)};
}

Result<void> Win32Desktop::send_input(std::span<const keyboard::InputRecord> records) {
  // Only a pointer move needs the virtual screen, and asking for it looks at the displays:
  // under Wine a dozen trips to the wineserver for each batch of keys.
  const bool moves = std::any_of(records.begin(), records.end(), [](const auto& record) {
    return std::holds_alternative<keyboard::PointerMove>(record);
  });
  Result<std::vector<windows::SendInputRecord>> built = windows::to_send_input(
      records, moves ? screen_size() : keyboard::ScreenSize{}, receiving_layout());
  if (!built)
    return Error{built.error()};
  auto& batch = built.value();
  const UINT sent = SendInput(static_cast<UINT>(batch.size()),
                              reinterpret_cast<INPUT*>(batch.data()), sizeof(INPUT));
  return windows::check_sent(sent, batch.size());
}

}  // namespace tarnwick::windows
