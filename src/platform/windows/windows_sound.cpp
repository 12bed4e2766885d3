#include "platform/windows/windows_sound.h"

#include <array>
#include <utility>

namespace tarnwick::windows {

std::string_view sound_file(std::string_view sound_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kTable = {{
      {"start", R"(C:\Windows\Media\Windows Notify System Generic.wav)"},
      {"success", R"(C:\Windows\Media\Windows Notify Calendar.wav)"},
      {"error", R"(C:\Windows\Media\Windows Critical Stop.wav)"},
  }};
  for (const auto& [type, file] : kTable) {
    if (type == sound_type)
      return file;
  }
  return R"(C:\Windows\Media\Windows Ding.wav)";
}

host::ProcessSpec sound_process(const std::string& sound_type) {
  // The path comes from the fixed table, never from the caller, so the quoting holds.
  std::string script = "(New-Object Media.SoundPlayer '";
  script += sound_file(sound_type);
  script += "').PlaySync()";
  return host::ProcessSpec{
      .program = "powershell",
      .args = {"-NoProfile", "-WindowStyle", "Hidden", "-Command", std::move(script)},
      .hidden = true,
  };
}

}  // namespace tarnwick::windows
