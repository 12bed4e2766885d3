#pragma once

#include "host/context.h"
#include "host/dispatcher.h"

namespace tarnwick::host {

// Adds the host's own commands: show_popup, hide_popup, show_loading, hide_loading, the three
// window-style commands (answered at once, without effect), show_settings_window,
// hide_settings_window, play_sound and open_accessibility_settings. Each answers null or the
// one error text of its failure. `context` must outlive the dispatcher.
void register_host_commands(Dispatcher& dispatcher, HostContext& context);

}  // namespace tarnwick::host
