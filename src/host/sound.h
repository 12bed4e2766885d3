#pragma once

#include <functional>
#include <string>

#include "host/process.h"

namespace tarnwick::host {

struct HostContext;

// Turns a sound type into the program that plays its sound to the end. The type only selects
// a sound: it must never become part of the command line. Each platform supplies its own
// player and files.
using SoundPlayer = std::function<ProcessSpec(const std::string& sound_type)>;

// Plays a sound on its own detached thread and logs the request; never waits for the sound.
// Whatever goes wrong while playing (no player, no file, no audio device) stays silent.
void play_sound(HostContext& context, const std::string& sound_type);

}  // namespace tarnwick::host
