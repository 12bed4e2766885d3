#pragma once

#include <filesystem>

#include "core/result.h"

namespace tarnwick::linux_desktop {

// Starts the views' process `executable` with its end of a new socket (see views_protocol.h) and
// answers the program's end. The process is reaped on the main loop when it ends.
Result<int> start_views_process(const std::filesystem::path& executable);

// The views' process installed beside the program's own executable.
std::filesystem::path views_executable(const std::filesystem::path& program);

}  // namespace tarnwick::linux_desktop
