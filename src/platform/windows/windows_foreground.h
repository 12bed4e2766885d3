#pragma once

#include <string>

#include "core/result.h"
#include "host/process.h"

namespace tarnwick::windows {

// The foreground detector on Windows (keyboard::ForegroundDetector): Windows PowerShell prints
// the name of the windowed process with the most processor time. Fails with the runner's error,
// the start of PowerShell's error output, or "Empty detection result".
Result<std::string> detect_foreground_process(host::ProcessRunner& processes);

}  // namespace tarnwick::windows
