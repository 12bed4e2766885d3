#pragma once

#include <string>
#include <string_view>

#include "host/sound.h"

namespace tarnwick::x11 {

// The sounds of Debian's freedesktop sound theme (package sound-theme-freedesktop) for a sound
// type, compared exactly (case included): "start" dialog-information, "success" complete,
// "error" dialog-error, any other type, the empty one included, bell. Fixed absolute paths.
std::string_view freedesktop_sound_file(std::string_view sound_type);

// Plays the files with the first player found in the directories of `search_path` (a PATH-style
// list): paplay (PulseAudio, and PipeWire's PulseAudio server), pw-play (PipeWire), ogg123.
// With none of them the player is paplay all the same: starting it fails, and a failed sound
// is silent. The sound type only selects a file; it never reaches the command line.
host::SoundPlayer freedesktop_sound_player(std::string_view search_path);

}  // namespace tarnwick::x11
