#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/executor.h"
#include "core/json.h"
#include "core/result.h"
#include "host/capabilities.h"
#include "host/shell.h"

namespace tarnwick::host {

enum class ArgKind {
  OptionalNumber,  // a JSON number, null or absent
  RequiredText,    // a JSON string, present
  AnyJson,         // any JSON value; absent reads as null
};

struct ArgSpec {
  std::string name;
  ArgKind kind;
};

// A command's arguments after they have been checked against its declaration.
class Args {
 public:
  std::optional<double> number(std::string_view name) const;
  const std::string& text(std::string_view name) const;
  const Json& json(std::string_view name) const;

 private:
  friend Result<Args> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                                const Json& args);
  std::map<std::string, std::optional<double>, std::less<>> numbers_;
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, Json, std::less<>> values_;
};

// Checks a call's JSON arguments against the declaration; keys the command does not know are
// ignored. The error names the argument and the command.
Result<Args> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                       const Json& args);

using CommandBody = std::function<Result<Json>(const Args& args, const Caller& caller)>;

enum class CommandMode {
  Task,         // read and run on the worker pool
  Synchronous,  // answered at once on the receiving thread, for the calling window only
};

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  CommandMode mode = CommandMode::Task;
  CommandBody body;
};

// Routes named calls to their commands. A view calls only what the capability allows its window;
// the program's own logic calls anything. No command body runs for an unknown, refused or
// malformed call.
//
// The task commands of one window run one after another, in the order they were called (a view
// that sets the provider and then its key means that order), while other windows' commands and
// the program's own run beside them on the executor.
class Dispatcher {
 public:
  Dispatcher(Executor& executor, const Capability& capability);

  void add(Command command);
  void call(const Caller& caller, std::string_view name, Json args, CommandReply reply);
  std::vector<std::string> names() const;

 private:
  Result<const Command*> find(const Caller& caller, std::string_view name) const;

  Executor& executor_;
  SerialQueues windows_;
  const Capability& capability_;
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace tarnwick::host
