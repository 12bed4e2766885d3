#pragma once

#include <filesystem>

#include "core/result.h"

namespace tarnwick::linux_desktop {

// How many steps lower than the program the views' process runs: about a tenth of the processor
// when both want it.
inline constexpr int kViewsPriorityStep = 10;

// Starts the views' process `executable` with its end of a new socket (see views_protocol.h), at
// a lower priority, and answers the program's end. The process is reaped on the main loop when it
// ends.
Result<int> start_views_process(const std::filesystem::path& executable);

// The views' process installed beside the program's own executable.
std::filesystem::path views_executable(const std::filesystem::path& program);

}  // namespace tarnwick::linux_desktop
