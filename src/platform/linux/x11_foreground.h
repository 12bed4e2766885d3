#pragma once

#include "keyboard/desktop.h"
#include "keyboard/input_context.h"

namespace tarnwick::x11 {

// Finds the application in front when nothing is tracked yet, without PowerShell: the process
// name of the window the window manager calls active (_NET_ACTIVE_WINDOW, its _NET_WM_PID and
// /proc/PID/comm). Fails with "Empty detection result" when there is no active window or its
// process has no name to give. The desktop must outlive the detector.
keyboard::ForegroundDetector desktop_foreground_detector(keyboard::Desktop& desktop);

}  // namespace tarnwick::x11
