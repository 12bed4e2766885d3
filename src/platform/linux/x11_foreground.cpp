/*
 * Adapts a Desktop to the detector interface: the returned closure holds the desktop by reference,
 * leaves the process runner unused, and reports a missing window or name as a failure.
 */
#include "platform/linux/x11_foreground.h"

#include "keyboard/terminal_type.h"

namespace tarnwick::x11 {

keyboard::ForegroundDetector desktop_foreground_detector(keyboard::Desktop& desktop) {
  return [&desktop](host::ProcessRunner&) -> Result<std::string> {
    const keyboard::Hwnd front = desktop.foreground_window();
    std::optional<std::string> name;
    if (front != 0)
      name = keyboard::window_process_name(desktop, front);
    if (!name)
      return fail("Empty detection result");
    return std::move(*name);
  };
}

}  // namespace tarnwick::x11
