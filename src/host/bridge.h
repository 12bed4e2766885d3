#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/dispatcher.h"

namespace tarnwick::host {

using BridgeAnswer = std::function<void(std::string)>;

// One message from a view: {"id": number|string, "cmd": string, "args"?: object}. The answer is
// {"id", "ok": true, "value"} or {"id", "ok": false, "error": text}, sent exactly once. A message
// that cannot be read is answered with an error (and the id, when one could be read); nothing runs.
void handle_bridge_message(Dispatcher& dispatcher, const Caller& caller, std::string_view message,
                           BridgeAnswer answer);

}  // namespace tarnwick::host
