#include "host/dispatcher.h"

#include <memory>

namespace tarnwick::host {

namespace {

std::string argument_error(std::string_view command, std::string_view name,
                           std::string_view problem) {
  return "invalid argument \"" + std::string(name) + "\" for command " + std::string(command) +
         ": " + std::string(problem);
}

}  // namespace

std::optional<double> Args::number(std::string_view name) const {
  const auto found = numbers_.find(name);
  return found == numbers_.end() ? std::nullopt : found->second;
}

const std::string& Args::text(std::string_view name) const {
  static const std::string empty;
  const auto found = texts_.find(name);
  return found == texts_.end() ? empty : found->second;
}

const Json& Args::json(std::string_view name) const {
  static const Json null_value;
  const auto found = values_.find(name);
  return found == values_.end() ? null_value : found->second;
}

Result<Args> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                       const Json& args) {
  if (!args.is_object()) {
    return fail("invalid arguments for command " + std::string(command) +
                ": expected a JSON object");
  }
  Args read;
  for (const ArgSpec& spec : specs) {
    const auto found = args.find(spec.name);
    const bool present = found != args.end();
    switch (spec.kind) {
      case ArgKind::OptionalNumber:
        if (!present || found->is_null()) {
          read.numbers_[spec.name] = std::nullopt;
        } else if (found->is_number()) {
          read.numbers_[spec.name] = found->get<double>();
        } else {
          return fail(argument_error(command, spec.name, "expected a number or null"));
        }
        break;
      case ArgKind::RequiredText:
        if (!present) {
          return fail(argument_error(command, spec.name, "missing required key"));
        }
        if (!found->is_string()) {
          return fail(argument_error(command, spec.name, "expected a string"));
        }
        read.texts_[spec.name] = found->get<std::string>();
        break;
      case ArgKind::AnyJson:
        read.values_[spec.name] = present ? *found : Json();
        break;
    }
  }
  return read;
}

Dispatcher::Dispatcher(Executor& executor, const Capability& capability)
    : executor_(executor), windows_(executor), capability_(capability) {}

void Dispatcher::add(Command command) {
  const std::string name = command.name;
  commands_.insert_or_assign(name, std::move(command));
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : commands_)
    names.push_back(name);
  return names;
}

Result<const Command*> Dispatcher::find(const Caller& caller, std::string_view name) const {
  const auto found = commands_.find(name);
  if (found == commands_.end())
    return fail("command " + std::string(name) + " not found");
  if (caller.program)
    return &found->second;
  if (!caller.window)
    return fail("command " + std::string(name) + " is not allowed to a caller without a window");
  if (!capability_.allows(*caller.window, name)) {
    return fail("command " + std::string(name) + " is not allowed to the " + *caller.window +
                " window");
  }
  return &found->second;
}

void Dispatcher::call(const Caller& caller, std::string_view name, Json args, CommandReply reply) {
  Result<const Command*> found = find(caller, name);
  if (!found) {
    reply(Error{found.error()});
    return;
  }
  const Command& command = *found.value();
  if (command.mode == CommandMode::Synchronous) {
    if (!caller.window) {
      reply(fail("command " + command.name + " must be called from a window"));
      return;
    }
    Result<Args> read = read_args(command.name, command.args, args);
    if (!read) {
      reply(Error{read.error()});
      return;
    }
    reply(command.body(read.value(), caller));
    return;
  }
  // The task owns everything it needs: the caller's objects may be gone by the time a worker
  // picks it up.
  Task task = [&command, caller, args = std::move(args), reply = std::move(reply)] {
    Result<Args> read = read_args(command.name, command.args, args);
    if (!read) {
      reply(Error{read.error()});
      return;
    }
    reply(command.body(read.value(), caller));
  };
  if (caller.program)
    executor_.post(std::move(task));
  else
    windows_.post(*caller.window, std::move(task));
}

}  // namespace tarnwick::host
