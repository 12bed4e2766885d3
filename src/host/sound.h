#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/process.h"

namespace tarnwick::host {

struct HostContext;

// Turns a sound type into the program that plays its sound to the end. The type only selects
// a sound: it must never become part of the command line. Each platform supplies its own
// player and files; the Windows one is the default.
using SoundPlayer = std::function<ProcessSpec(const std::string& sound_type)>;

// The stock Windows sound for a type, compared exactly (case included): "start", "success",
// "error"; any other type, the empty one included, gets the default "Windows Ding.wav".
std::string_view windows_sound_file(std::string_view sound_type);

// Windows PowerShell, without a window, playing the type's file synchronously.
ProcessSpec windows_sound_process(const std::string& sound_type);

// Plays a sound on its own detached thread and logs the request; never waits for the sound.
// Whatever goes wrong while playing (no player, no file, no audio device) stays silent.
void play_sound(HostContext& context, const std::string& sound_type);

}  // namespace tarnwick::host
