#include "host/window_registry.h"

namespace tarnwick::host {

std::optional<Millis> WindowRecord::hide(Millis now, Millis grace) {
  shown = false;
  prepared = false;
  if (!has_page || release_due)
    return std::nullopt;
  release_due = now + grace;
  return grace;
}

bool WindowRecord::keep() {
  return std::exchange(release_due, std::nullopt).has_value();
}

bool WindowRecord::release_fired() {
  return keep();
}

}  // namespace tarnwick::host
