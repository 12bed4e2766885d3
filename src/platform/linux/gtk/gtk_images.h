#pragma once

#include <string_view>

typedef struct _GdkPixbuf GdkPixbuf;

namespace tarnwick::linux_desktop {

// The PNG image in `bytes`, decoded (the caller's reference); none when it is not one.
GdkPixbuf* decode_png(std::string_view bytes);

}  // namespace tarnwick::linux_desktop
