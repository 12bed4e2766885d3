#pragma once

#include <string>
#include <string_view>

#include "host/process.h"

namespace tarnwick::windows {

// The stock Windows sound for a type, compared exactly (case included): "start", "success",
// "error"; any other type, the empty one included, gets the default "Windows Ding.wav".
std::string_view sound_file(std::string_view sound_type);

// The Windows sound player: Windows PowerShell, without a window, playing the type's file
// synchronously. The type only selects a file; it never reaches the command line.
host::ProcessSpec sound_process(const std::string& sound_type);

}  // namespace tarnwick::windows
