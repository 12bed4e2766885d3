#include "host/sound.h"

#include <array>
#include <utility>

#include "host/context.h"

namespace tarnwick::host {

std::string_view windows_sound_file(std::string_view sound_type) {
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

ProcessSpec windows_sound_process(const std::string& sound_type) {
  // The path comes from the fixed table, never from the caller, so the quoting holds.
  std::string script = "(New-Object Media.SoundPlayer '";
  script += windows_sound_file(sound_type);
  script += "').PlaySync()";
  return ProcessSpec{
      .program = "powershell",
      .args = {"-NoProfile", "-WindowStyle", "Hidden", "-Command", std::move(script)},
      .hidden = true,
  };
}

void play_sound(HostContext& context, const std::string& sound_type) {
  context.threads.start_detached(
      [&processes = context.processes, player = context.sound_player, sound_type] {
        // Sounds are feedback only: a failed or missing player is not worth a word.
        (void)processes.run(player(sound_type));
      });
  context.log.write("[play_sound] Windows: Playing sound type: " + sound_type);
}

}  // namespace tarnwick::host
