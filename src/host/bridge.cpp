#include "host/bridge.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "host/app_config.h"

namespace tarnwick::host {

namespace {

std::string dump(const Json& value) {
  // Replacement instead of throwing: texts may carry bytes from a view. ASCII only, so the text
  // can stand inside a script whatever the engine's rules for line separators are.
  return value.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

std::string answer_text(const Json& id, const Result<Json>& result) {
  Json answer{{"id", id}, {"ok", result.ok()}};
  if (result.ok()) {
    answer["value"] = result.value();
  } else {
    answer["error"] = result.error();
  }
  return dump(answer);
}

struct Request {
  Json id;
  std::string command;
  Json args;
};

struct Unreadable {
  Json id;  // null unless the id could be read
  std::string error;
};

std::variant<Request, Unreadable> read_message(std::string_view message) {
  const Json parsed = parse_json_or_discarded(message);
  if (parsed.is_discarded() || !parsed.is_object())
    return Unreadable{nullptr, "malformed message: expected a JSON object"};
  const auto id = parsed.find("id");
  if (id == parsed.end())
    return Unreadable{nullptr, "malformed message: missing \"id\""};
  if (!id->is_number() && !id->is_string())
    return Unreadable{nullptr, "malformed message: \"id\" must be a number or a string"};
  const auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string())
    return Unreadable{*id, "malformed message: \"cmd\" must be a string"};
  const auto args = parsed.find("args");
  return Request{*id, command->get<std::string>(),
                 args == parsed.end() || args->is_null() ? Json::object() : *args};
}

void dispatch(Dispatcher& dispatcher, const Caller& caller, Request request, BridgeAnswer answer) {
  dispatcher.call(caller, request.command, request.args,
                  [id = std::move(request.id), answer = std::move(answer)](Result<Json> result) {
                    answer(answer_text(id, result));
                  });
}

bool is_scheme(std::string_view text) {
  return !text.empty() && std::isalpha(static_cast<unsigned char>(text.front())) &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '+' || c == '-' || c == '.';
         });
}

}  // namespace

void handle_bridge_message(Dispatcher& dispatcher, const Caller& caller, std::string_view message,
                           BridgeAnswer answer) {
  auto read = read_message(message);
  if (auto* unreadable = std::get_if<Unreadable>(&read)) {
    answer(answer_text(unreadable->id, fail(unreadable->error)));
    return;
  }
  dispatch(dispatcher, caller, std::get<Request>(std::move(read)), std::move(answer));
}

std::string origin_of(std::string_view address) {
  const auto separator = address.find("://");
  if (separator == std::string_view::npos || !is_scheme(address.substr(0, separator)))
    return {};
  const std::string_view rest = address.substr(separator + 3);
  // A backslash ends the authority as a slash does: that is how browsers read these addresses.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (authority.empty())
    return {};
  std::string origin(address.substr(0, separator + 3));
  origin += authority;
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

void handle_view_message(Dispatcher& dispatcher, std::string_view own_origin,
                         const ViewSource& source, std::string_view message, BridgeAnswer answer) {
  auto read = read_message(message);
  if (auto* unreadable = std::get_if<Unreadable>(&read)) {
    answer(answer_text(unreadable->id, fail(unreadable->error)));
    return;
  }
  Request request = std::get<Request>(std::move(read));
  const std::string origin = origin_of(source.page_address);
  if (own_origin.empty() || origin != origin_of(own_origin)) {
    answer(answer_text(request.id, fail("command " + request.command +
                                        " refused: the page is not of the program's origin")));
    return;
  }
  dispatch(dispatcher, Caller{source.window}, std::move(request), std::move(answer));
}

std::string event_message(std::string_view event, const Json& payload) {
  return dump(Json{{"event", event}, {"payload", payload}});
}

std::string receive_script(std::string_view message) {
  return "window.__tarnwickReceive(" + dump(Json(std::string(message))) + ");";
}

void register_view_services(Dispatcher& dispatcher, Shell& shell, ViewEventListener listener) {
  dispatcher.add(
      {"event.emit",
       {{"event", ArgKind::RequiredText}, {"payload", ArgKind::AnyJson}},
       CommandMode::Task,
       [&shell, listener = std::move(listener)](const Args& args, const Caller&) -> Result<Json> {
         const std::string& event = args.text("event");
         if (event.empty())
           return fail("invalid argument \"event\" for command event.emit: empty");
         if (listener)
           listener(event, args.json("payload"));
         Result<void> sent = shell.emit(event, args.json("payload"));
         if (!sent)
           return fail(sent.error());
         return Json(nullptr);
       }});
  dispatcher.add({"app.version", {}, CommandMode::Task, [](const Args&, const Caller&) {
                    return Result<Json>(Json(std::string(kVersion)));
                  }});
}

}  // namespace tarnwick::host
