#include "platform/linux/freedesktop_sound.h"

#include <unistd.h>

#include <array>
#include <utility>
#include <vector>

namespace tarnwick::x11 {

namespace {

bool executable_in(std::string_view search_path, std::string_view program) {
  while (true) {
    const std::size_t end = search_path.find(':');
    const std::string_view directory = search_path.substr(0, end);
    if (!directory.empty()) {
      const std::string candidate = std::string(directory) + "/" + std::string(program);
      if (access(candidate.c_str(), X_OK) == 0)
        return true;
    }
    if (end == std::string_view::npos)
      return false;
    search_path.remove_prefix(end + 1);
  }
}

struct Player {
  std::string_view program;
  std::vector<std::string> options;  // before the file
};

}  // namespace

std::string_view freedesktop_sound_file(std::string_view sound_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kTable = {{
      {"start", "/usr/share/sounds/freedesktop/stereo/dialog-information.oga"},
      {"success", "/usr/share/sounds/freedesktop/stereo/complete.oga"},
      {"error", "/usr/share/sounds/freedesktop/stereo/dialog-error.oga"},
  }};
  for (const auto& [type, file] : kTable) {
    if (type == sound_type)
      return file;
  }
  return "/usr/share/sounds/freedesktop/stereo/bell.oga";
}

host::SoundPlayer freedesktop_sound_player(std::string_view search_path) {
  const std::array<Player, 3> players = {Player{"paplay", {}}, Player{"pw-play", {}},
                                         Player{"ogg123", {"-q"}}};
  Player chosen = players.front();
  for (const Player& player : players) {
    if (executable_in(search_path, player.program)) {
      chosen = player;
      break;
    }
  }
  return [chosen](const std::string& sound_type) {
    host::ProcessSpec spec{
        .program = std::string(chosen.program), .args = chosen.options, .hidden = true};
    spec.args.emplace_back(freedesktop_sound_file(sound_type));
    return spec;
  };
}

}  // namespace tarnwick::x11
