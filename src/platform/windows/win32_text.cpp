#include "platform/windows/win32_text.h"

#include "core/text.h"

namespace tarnwick::windows {

std::wstring wide(std::string_view utf8) {
  const std::u16string units = text::utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
  return text::utf16_to_utf8(std::u16string(utf16.begin(), utf16.end()));
}

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  if (message.empty())
    return "error " + std::to_string(code);
  return narrow(message);
}

Error system_failure(std::string_view what, DWORD code) {
  return fail(std::string(what) + ": " + system_text(code));
}

}  // namespace tarnwick::windows
