#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/autostart.h"

namespace tarnwick::windows {

// Whether a StartupApproved value leaves its entry on: Task Manager and Settings write twelve
// bytes whose first one is even while the entry is on and odd once the user switched it off.
bool approved(const std::string& value);

// Start at login through the value named after the product under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, whose data is the program's command line
// (command_line: its path in quotes, then the arguments). An entry the user switched off
// (HKCU\...\Explorer\StartupApproved\Run) counts as disabled, and enabling it again removes that
// switch. The launcher arguments are those the shell was given when the service was registered;
// before that, enabling fails.
class RegistryAutostart final : public host::Autostart {
 public:
  using LauncherArgs = std::function<std::optional<std::vector<std::string>>()>;

  static constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr wchar_t kApprovedKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

  RegistryAutostart(std::string product_name, std::wstring program, LauncherArgs args);

  Result<void> enable() override;
  Result<void> disable() override;
  Result<bool> is_enabled() override;

 private:
  std::wstring name_;
  std::wstring program_;
  LauncherArgs args_;
};

// The running program's own file.
Result<std::wstring> own_executable();

}  // namespace tarnwick::windows
