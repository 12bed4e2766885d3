#include "keyboard/input_commands.h"

#include <array>
#include <string_view>

#include "keyboard/target_commands.h"

namespace tarnwick::keyboard {

namespace {

using TextOperation = Result<std::string> (*)(const InputContext&);

host::Command text_command(std::string name, TextOperation operation, const InputContext& context) {
  return {std::move(name),
          {},
          host::CommandMode::Task,
          [operation, &context](const host::Args&, const host::Caller&) -> Result<Json> {
            Result<std::string> answer = operation(context);
            if (!answer)
              return Error{answer.error()};
            return Json(std::move(answer).value());
          }};
}

// Commands whose gestures are not built yet answer plainly instead of pretending to succeed.
constexpr std::array<std::string_view, 8> kPendingCommands = {
    "debug_terminal_info",       "simulate_copy",         "simulate_terminal_copy",
    "capture_and_copy",          "simulate_copy_direct",  "simulate_paste",
    "simulate_terminal_replace", "get_terminal_selection"};

}  // namespace

void register_input_commands(host::Dispatcher& dispatcher, const InputContext& context) {
  dispatcher.add(text_command("get_target_app", get_target_app, context));
  dispatcher.add(text_command("save_active_app", save_active_app, context));
  dispatcher.add(text_command("capture_foreground_hwnd", capture_foreground_hwnd, context));
  for (std::string_view name : kPendingCommands) {
    dispatcher.add({std::string(name),
                    {},
                    host::CommandMode::Task,
                    [](const host::Args&, const host::Caller&) -> Result<Json> {
                      return fail("not available yet");
                    }});
  }
}

}  // namespace tarnwick::keyboard
