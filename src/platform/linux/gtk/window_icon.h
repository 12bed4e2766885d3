#pragma once

#include <string_view>

namespace tarnwick::linux_desktop {

// The application icon (icons/128x128.png) as PNG bytes, built into the program so that no
// window depends on the folder it was started from.
std::string_view window_icon_png();

}  // namespace tarnwick::linux_desktop
