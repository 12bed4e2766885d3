#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "host/autostart.h"

namespace tarnwick::linux_desktop {

// The desktop entry a session starts at login: Exec is the program followed by its arguments,
// each quoted as the Desktop Entry rules require where it holds a reserved character.
std::string autostart_entry(std::string_view name, const std::filesystem::path& program,
                            const std::vector<std::string>& args);

// An Exec value for the program and its arguments.
std::string exec_line(const std::filesystem::path& program, const std::vector<std::string>& args);

// Whether an entry's text leaves it switched on: "Hidden=true" (how desktops delete a system
// entry for one user) or "X-GNOME-Autostart-enabled=false" (GNOME's switch) in the
// [Desktop Entry] group switch it off.
bool entry_enabled(std::string_view entry_text);

// Start at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
// The launcher arguments are those the shell was given when the service was registered;
// before that, every call fails.
class XdgAutostart final : public host::Autostart {
 public:
  using LauncherArgs = std::function<std::optional<std::vector<std::string>>()>;

  XdgAutostart(std::filesystem::path autostart_folder, std::string identifier,
               std::string product_name, std::filesystem::path program, LauncherArgs args);

  Result<void> enable() override;
  Result<void> disable() override;
  Result<bool> is_enabled() override;

  std::filesystem::path entry_path() const;

 private:
  std::filesystem::path folder_;
  std::string identifier_;
  std::string product_name_;
  std::filesystem::path program_;
  LauncherArgs args_;
};

// The running program's own file (/proc/self/exe).
Result<std::filesystem::path> own_executable();

}  // namespace tarnwick::linux_desktop
