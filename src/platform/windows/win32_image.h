#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/result.h"
#include "host/shell.h"

namespace tarnwick::windows {

// Images through the Windows Imaging Component, as straight (not premultiplied) RGBA rows. The
// calling thread must have COM initialised.

// A file in any format WIC knows, recognised from its content; the first frame. Fails with what
// went wrong.
Result<host::Image> decode_image_file(const std::string& path);

// The icon's largest image as RGBA.
Result<host::Image> icon_image(HICON icon);

// An icon of the image's size made from its pixels (alpha kept); null when the image has no
// pixels or the system refuses. The caller destroys it.
HICON image_icon(const host::Image& image);

}  // namespace tarnwick::windows
