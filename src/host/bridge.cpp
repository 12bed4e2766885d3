#include "host/bridge.h"

namespace tarnwick::host {

namespace {

std::string answer_text(const Json& id, const Result<Json>& result) {
  Json answer{{"id", id}, {"ok", result.ok()}};
  if (result.ok()) {
    answer["value"] = result.value();
  } else {
    answer["error"] = result.error();
  }
  // Replacement instead of throwing: an error text may carry bytes from the view.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void handle_bridge_message(Dispatcher& dispatcher, const Caller& caller, std::string_view message,
                           BridgeAnswer answer) {
  const Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    answer(answer_text(nullptr, fail("malformed message: expected a JSON object")));
    return;
  }
  Json id = nullptr;
  if (const auto found = parsed.find("id"); found != parsed.end()) {
    if (!found->is_number() && !found->is_string()) {
      answer(answer_text(nullptr, fail("malformed message: \"id\" must be a number or a string")));
      return;
    }
    id = *found;
  } else {
    answer(answer_text(nullptr, fail("malformed message: missing \"id\"")));
    return;
  }
  const auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string()) {
    answer(answer_text(id, fail("malformed message: \"cmd\" must be a string")));
    return;
  }
  const auto args = parsed.find("args");
  const Json arguments = args == parsed.end() || args->is_null() ? Json::object() : *args;
  dispatcher.call(
      caller, command->get<std::string>(), arguments,
      [id, answer = std::move(answer)](Result<Json> result) { answer(answer_text(id, result)); });
}

}  // namespace tarnwick::host
