#include "platform/windows/registry_autostart.h"

#include <windows.h>

#include "platform/windows/command_line.h"
#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

// Reads a value's raw bytes; none when the key or the value does not exist.
Result<std::optional<std::string>> read_value(const wchar_t* key, const std::wstring& name) {
  DWORD size = 0;
  LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY, nullptr, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND)
    return std::optional<std::string>();
  std::string bytes(size, '\0');
  if (status == ERROR_SUCCESS)
    status = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY, nullptr, bytes.data(),
                          &size);
  if (status != ERROR_SUCCESS)
    return system_failure("cannot read the start-at-login entry", static_cast<DWORD>(status));
  bytes.resize(size);
  return std::optional<std::string>(std::move(bytes));
}

Result<void> delete_value(const wchar_t* key, const std::wstring& name) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
    return {};
  return system_failure("cannot remove the start-at-login entry", static_cast<DWORD>(status));
}

}  // namespace

bool approved(const std::string& value) {
  return value.empty() || (static_cast<unsigned char>(value.front()) & 1) == 0;
}

RegistryAutostart::RegistryAutostart(std::string product_name, std::wstring program,
                                     LauncherArgs args)
    : name_(wide(product_name)), program_(std::move(program)), args_(std::move(args)) {}

Result<void> RegistryAutostart::enable() {
  const std::optional<std::vector<std::string>> args = args_();
  if (!args)
    return fail("start at login is not available: the service was not registered");
  const std::wstring command = command_line(program_, *args);
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str(), REG_SZ, command.c_str(),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS)
    return system_failure("cannot write the start-at-login entry", static_cast<DWORD>(status));
  // The user's earlier "off" would otherwise outlive this explicit "on".
  return delete_value(kApprovedKey, name_);
}

Result<void> RegistryAutostart::disable() {
  return delete_value(kRunKey, name_);
}

Result<bool> RegistryAutostart::is_enabled() {
  Result<std::optional<std::string>> run = read_value(kRunKey, name_);
  if (!run)
    return Error{run.error()};
  if (!run.value())
    return false;
  Result<std::optional<std::string>> switch_value = read_value(kApprovedKey, name_);
  if (!switch_value)
    return Error{switch_value.error()};
  return !switch_value.value() || approved(*switch_value.value());
}

Result<std::wstring> own_executable() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return system_failure("cannot find the program's own file");
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace tarnwick::windows
