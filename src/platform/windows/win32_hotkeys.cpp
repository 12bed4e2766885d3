#include "platform/windows/win32_hotkeys.h"

#include <future>
#include <variant>

#include "host/accelerator.h"
#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

constexpr UINT kRunWork = WM_APP + 1;

UINT modifier_bits(unsigned modifiers) {
  UINT bits = MOD_NOREPEAT;
  if (modifiers & host::kControl)
    bits |= MOD_CONTROL;
  if (modifiers & host::kAlt)
    bits |= MOD_ALT;
  if (modifiers & host::kShift)
    bits |= MOD_SHIFT;
  if (modifiers & host::kSuper)
    bits |= MOD_WIN;
  return bits;
}

UINT named_key(host::NamedKey key) {
  using host::NamedKey;
  switch (key) {
    case NamedKey::Tab:
      return VK_TAB;
    case NamedKey::Enter:
      return VK_RETURN;
    case NamedKey::Backspace:
      return VK_BACK;
    case NamedKey::Delete:
      return VK_DELETE;
    case NamedKey::Insert:
      return VK_INSERT;
    case NamedKey::Home:
      return VK_HOME;
    case NamedKey::End:
      return VK_END;
    case NamedKey::PageUp:
      return VK_PRIOR;
    case NamedKey::PageDown:
      return VK_NEXT;
    case NamedKey::Escape:
      return VK_ESCAPE;
    case NamedKey::Up:
      return VK_UP;
    case NamedKey::Down:
      return VK_DOWN;
    case NamedKey::Left:
      return VK_LEFT;
    case NamedKey::Right:
      return VK_RIGHT;
    case NamedKey::PrintScreen:
      return VK_SNAPSHOT;
  }
  return 0;
}

// 0 when the active layout has no key for the character.
UINT character_key(char32_t character) {
  if (character >= U'a' && character <= U'z')
    character = character - U'a' + U'A';
  if ((character >= U'A' && character <= U'Z') || (character >= U'0' && character <= U'9') ||
      character == U' ')
    return static_cast<UINT>(character);
  if (character > 0xFFFF)
    return 0;
  const SHORT scanned = VkKeyScanW(static_cast<WCHAR>(character));
  return scanned == -1 ? 0 : static_cast<UINT>(scanned & 0xFF);
}

struct VirtualKeyOf {
  UINT operator()(char32_t character) const { return character_key(character); }
  UINT operator()(host::NamedKey key) const { return named_key(key); }
  UINT operator()(host::FunctionKey key) const { return VK_F1 + static_cast<UINT>(key.number - 1); }
};

}  // namespace

Result<HotKey> parse_hotkey(std::string_view accelerator) {
  Result<host::ParsedAccelerator> parsed = host::parse_accelerator(accelerator);
  if (!parsed)
    return Error{parsed.error()};
  const UINT key = std::visit(VirtualKeyOf{}, parsed.value().key);
  if (key == 0) {
    return fail("Invalid accelerator \"" + std::string(accelerator) +
                "\": the keyboard layout has no key for it");
  }
  return HotKey{modifier_bits(parsed.value().modifiers), key};
}

Win32GlobalShortcuts::Win32GlobalShortcuts() : thread_([this] { run(); }) {
  std::unique_lock lock(mutex_);
  started_.wait(lock, [this] { return ready_; });
}

Win32GlobalShortcuts::~Win32GlobalShortcuts() {
  if (window_ != nullptr)
    PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
}

void Win32GlobalShortcuts::run() {
  static const ATOM window_class = [] {
    WNDCLASSW description{};
    description.lpfnWndProc = window_procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"TarnwickGlobalShortcuts";
    return RegisterClassW(&description);
  }();
  HWND window = window_class == 0
                    ? nullptr
                    : CreateWindowExW(0, L"TarnwickGlobalShortcuts", L"", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
  {
    std::lock_guard lock(mutex_);
    window_ = window;
    ready_ = true;
  }
  started_.notify_all();
  if (window == nullptr)
    return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0)
    DispatchMessageW(&message);
}

LRESULT CALLBACK Win32GlobalShortcuts::window_procedure(HWND window, UINT message, WPARAM w,
                                                        LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32GlobalShortcuts*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kRunWork:
      (*reinterpret_cast<std::function<void()>*>(l))();
      return 0;
    case WM_HOTKEY:
      for (const auto& [accelerator, registration] : self->registered_) {
        if (registration.id == static_cast<int>(w))
          registration.handler(host::ShortcutState::Pressed);
      }
      return 0;
    case WM_CLOSE:
      for (const auto& [accelerator, registration] : self->registered_)
        UnregisterHotKey(window, registration.id);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

Result<void> Win32GlobalShortcuts::on_thread(const std::function<Result<void>()>& work) {
  if (window_ == nullptr)
    return fail("global shortcuts are not available: their window could not be created");
  std::promise<Result<void>> answer;
  std::function<void()> task = [&] { answer.set_value(work()); };
  if (!PostMessageW(window_, kRunWork, 0, reinterpret_cast<LPARAM>(&task)))
    return system_failure("global shortcuts are not available");
  return answer.get_future().get();
}

Result<void> Win32GlobalShortcuts::register_shortcut(const std::string& accelerator,
                                                     host::ShortcutHandler handler) {
  const Result<HotKey> hotkey = parse_hotkey(accelerator);
  if (!hotkey)
    return Error{hotkey.error()};
  return on_thread([&]() -> Result<void> {
    const std::string quoted = "\"" + accelerator + "\"";
    if (registered_.contains(accelerator))
      return fail("The shortcut " + quoted + " is registered already");
    for (const auto& [other, registration] : registered_) {
      if (registration.hotkey == hotkey.value())
        return fail("The shortcut " + quoted + " is the same keys as \"" + other + "\"");
    }
    const int id = next_id_++;
    if (!RegisterHotKey(window_, id, hotkey.value().modifiers, hotkey.value().virtual_key)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
        return fail("The shortcut " + quoted + " is held by another application");
      return system_failure("The shortcut " + quoted + " could not be registered", error);
    }
    registered_[accelerator] = Registration{id, hotkey.value(), std::move(handler)};
    return {};
  });
}

Result<void> Win32GlobalShortcuts::unregister(const std::string& accelerator) {
  return on_thread([&]() -> Result<void> {
    const auto found = registered_.find(accelerator);
    if (found == registered_.end())
      return fail("The shortcut \"" + accelerator + "\" is not registered");
    UnregisterHotKey(window_, found->second.id);
    registered_.erase(found);
    return {};
  });
}

Result<void> Win32GlobalShortcuts::unregister_all() {
  return on_thread([&]() -> Result<void> {
    for (const auto& [accelerator, registration] : registered_)
      UnregisterHotKey(window_, registration.id);
    registered_.clear();
    return {};
  });
}

Result<bool> Win32GlobalShortcuts::is_registered(const std::string& accelerator) {
  bool found = false;
  const Result<void> asked = on_thread([&]() -> Result<void> {
    found = registered_.contains(accelerator);
    return {};
  });
  if (!asked)
    return Error{asked.error()};
  return found;
}

}  // namespace tarnwick::windows
