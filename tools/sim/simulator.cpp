#include "simulator.h"

#include <istream>

namespace tarnwick::sim {

namespace {

Result<std::int64_t> integer(const Json& value, const char* what) {
  if (!value.is_number_integer())
    return fail(std::string(what) + " must be an integer");
  return value.get<std::int64_t>();
}

Result<std::string> string_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return fail(std::string("\"") + key + "\" must be a string");
  }
  return found->get<std::string>();
}

}  // namespace

Simulator::Simulator(Output output)
    : output_(std::move(output)), program_([this](std::string_view line) {
        emit({{"log", line}});
      }) {
  program_.recorder.set_listener([this](const Json& effect) { emit(effect); });
  add_handlers();
}

void Simulator::emit(Json record) {
  record["t"] = program_.clock.now().count();
  output_(record);
}

void Simulator::add_handlers() {
  handlers_["start"] = [this](const Json&, const Json&) -> Result<void> {
    const Result<int> started = program_.start();
    start_failed_ = !started.ok();
    emit(started.ok() ? Json{{"started", true}, {"exitCode", started.value()}}
                      : Json{{"started", false}, {"error", started.error()}});
    return {};
  };
  handlers_["call"] = [this](const Json& name, const Json& action) -> Result<void> {
    if (!name.is_string())
      return fail("\"call\" must be a command name");
    host::Caller caller{std::string("settings")};
    if (const auto window = action.find("window"); window != action.end()) {
      if (!window->is_string() && !window->is_null()) {
        return fail("\"window\" must be a window label or null");
      }
      caller.window =
          window->is_string() ? std::optional(window->get<std::string>()) : std::nullopt;
    }
    const auto args = action.find("args");
    const std::string command = name.get<std::string>();
    program_.call(caller, command, args == action.end() ? Json::object() : *args,
                  [&](Result<Json> result) {
                    emit(result.ok() ? Json{{"result", command}, {"value", result.value()}}
                                     : Json{{"result", command}, {"error", result.error()}});
                  });
    return {};
  };
  handlers_["advance"] = [this](const Json& value, const Json&) -> Result<void> {
    Result<std::int64_t> ms = integer(value, "\"advance\"");
    if (!ms)
      return Error{ms.error()};
    if (ms.value() < 0)
      return fail("\"advance\" must not be negative");
    program_.advance(Millis(ms.value()));
    return {};
  };
  handlers_["add_window"] = [this](const Json& window, const Json&) -> Result<void> {
    if (!window.is_object())
      return fail("\"add_window\" must be an object");
    Result<std::int64_t> hwnd = integer(window.value("hwnd", Json()), "\"hwnd\"");
    if (!hwnd)
      return Error{hwnd.error()};
    program_.desktop.add_window(hwnd.value(), window.value("title", std::string()),
                                window.value("thread", 1u), window.value("minimized", false));
    return {};
  };
  handlers_["foreground"] = [this](const Json& value, const Json&) -> Result<void> {
    Result<std::int64_t> hwnd = integer(value, "\"foreground\"");
    if (!hwnd)
      return Error{hwnd.error()};
    program_.desktop.set_foreground(hwnd.value());
    return {};
  };
  handlers_["remove_window"] = [this](const Json& value, const Json&) -> Result<void> {
    Result<std::int64_t> hwnd = integer(value, "\"remove_window\"");
    if (!hwnd)
      return Error{hwnd.error()};
    program_.desktop.remove_window(hwnd.value());
    return {};
  };
  handlers_["refuse_foreground"] = [this](const Json& value, const Json&) -> Result<void> {
    if (!value.is_boolean())
      return fail("\"refuse_foreground\" must be true or false");
    program_.desktop.set_foreground_refused(value.get<bool>());
    return {};
  };
  handlers_["tray"] = [this](const Json& id, const Json&) -> Result<void> {
    if (!id.is_string())
      return fail("\"tray\" must be a menu item id");
    if (!program_.shell.choose_menu_item(id.get<std::string>()))
      return fail("there is no tray");
    return {};
  };
  handlers_["close"] = [this](const Json& label, const Json&) -> Result<void> {
    if (!label.is_string())
      return fail("\"close\" must be a window label");
    program_.shell.request_close(label.get<std::string>());
    return {};
  };
  handlers_["minimize"] = [this](const Json& label, const Json&) -> Result<void> {
    if (!label.is_string())
      return fail("\"minimize\" must be a window label");
    program_.shell.set_minimized(label.get<std::string>(), true);
    return {};
  };
  handlers_["fail"] = [this](const Json& operation, const Json& action) -> Result<void> {
    if (!operation.is_string())
      return fail("\"fail\" must be an operation name");
    Result<std::string> text = string_member(action, "text");
    if (!text)
      return Error{text.error()};
    program_.shell.failures().set(operation.get<std::string>(), text.value());
    return {};
  };
  handlers_["unfail"] = [this](const Json& operation, const Json&) -> Result<void> {
    if (!operation.is_string())
      return fail("\"unfail\" must be an operation name");
    program_.shell.failures().clear(operation.get<std::string>());
    return {};
  };
  handlers_["process"] = [this](const Json& program, const Json& action) -> Result<void> {
    if (!program.is_string())
      return fail("\"process\" must be a program name");
    if (const auto error = action.find("error"); error != action.end()) {
      if (!error->is_string())
        return fail("\"error\" must be a string");
      program_.processes.set_result(program.get<std::string>(), fail(error->get<std::string>()));
      return {};
    }
    program_.processes.set_result(
        program.get<std::string>(),
        host::ProcessOutput{action.value("exit", 0), action.value("out", std::string()),
                            action.value("err", std::string())});
    return {};
  };
  handlers_["poison"] = [this](const Json& record, const Json&) -> Result<void> {
    if (record == "SAVED_HWND") {
      program_.target.SAVED_HWND.poison();
    } else if (record == "LAST_ACTIVE_APP") {
      program_.target.LAST_ACTIVE_APP.poison();
    } else {
      return fail("\"poison\" must be \"SAVED_HWND\" or \"LAST_ACTIVE_APP\"");
    }
    return {};
  };
}

void Simulator::handle(const Json& action) {
  if (!action.is_object() || action.empty()) {
    emit({{"invalid", action}, {"error", "an action is a non-empty JSON object"}});
    return;
  }
  if (const auto code = program_.exit_code()) {
    emit({{"invalid", action},
          {"error", "the program has exited with code " + std::to_string(*code)}});
    return;
  }
  if (start_failed_) {
    emit({{"invalid", action}, {"error", "the program ended: its start failed"}});
    return;
  }
  // Exactly one member names the action; the others qualify it.
  const Handler* handler = nullptr;
  std::string name;
  for (const auto& [candidate, candidate_handler] : handlers_) {
    if (!action.contains(candidate))
      continue;
    if (handler) {
      emit({{"invalid", action},
            {"error", "one action per line: \"" + name + "\" and \"" + candidate + "\""}});
      return;
    }
    handler = &candidate_handler;
    name = candidate;
  }
  Result<void> done = fail("no known action in this line");
  if (handler) {
    try {
      done = (*handler)(action.at(name), action);
    } catch (const Json::exception& error) {
      done = fail(std::string("a member has the wrong type: ") + error.what());
    }
  }
  if (!done)
    emit({{"invalid", action}, {"error", done.error()}});
  program_.run_background_work();
}

void Simulator::run_lines(std::istream& input) {
  std::string line;
  while (std::getline(input, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos)
      continue;
    const Json action = Json::parse(line, nullptr, false);
    if (action.is_discarded()) {
      emit({{"invalid", line}, {"error", "not valid JSON"}});
      continue;
    }
    handle(action);
  }
}

}  // namespace tarnwick::sim
