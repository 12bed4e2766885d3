/*
 * Every load fails with the stored reason, whatever its arguments.
 */
#include "platform/windows/view_host.h"

namespace tarnwick::windows {

Result<void> NoRuntimeViewHost::load(HWND, std::string_view, std::string_view) {
  return fail(reason_);
}

}  // namespace tarnwick::windows
