#pragma once

#include "host/dispatcher.h"
#include "keyboard/input_context.h"

namespace tarnwick::keyboard {

// Adds the eleven input-automation commands; none takes arguments. The context must outlive
// the dispatcher.
void register_input_commands(host::Dispatcher& dispatcher, const InputContext& context);

}  // namespace tarnwick::keyboard
