#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/executor.h"
#include "core/log.h"
#include "host/capabilities.h"
#include "host/context.h"
#include "host/dispatcher.h"
#include "host/host_commands.h"
#include "host/opener.h"
#include "platform/fake/fake_process.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/recorder.h"
#include "platform/windows/windows_sound.h"

namespace tarnwick::host {

// The host on fakes: every effect of the shell, processes, threads and the log lands in one
// ordered recorder; commands run inline on the calling thread.
class HostFixture : public ::testing::Test {
 protected:
  explicit HostFixture(Capability views = default_capability()) : capability(std::move(views)) {
    register_host_commands(dispatcher, context);
    register_opener_commands(dispatcher, shell);
  }

  // Calls a command as the program does (or as the given caller) and answers what it receives.
  Result<Json> call(std::string_view name, const Json& args = Json::object(),
                    Caller caller = program_caller()) {
    std::optional<Result<Json>> answer;
    dispatcher.call(caller, name, args, [&](Result<Json> result) { answer = std::move(result); });
    EXPECT_TRUE(answer.has_value()) << name << " did not answer";
    return answer.value_or(fail("no answer"));
  }

  // The shell operations recorded so far, as "operation label" (label left out when none).
  std::vector<std::string> shell_steps() const {
    std::vector<std::string> steps;
    for (const Json& effect : recorder.effects()) {
      if (!effect.contains("shell"))
        continue;
      std::string step = effect["shell"].get<std::string>();
      if (effect.contains("label"))
        step += " " + effect["label"].get<std::string>();
      steps.push_back(std::move(step));
    }
    return steps;
  }

  fake::Recorder recorder;
  fake::FakeShell shell{recorder};
  fake::FakeProcessRunner processes{recorder};
  fake::DeferredThreadStarter threads{recorder};
  VirtualClock clock;
  CallbackLog log{[this](std::string_view line) { recorder.record({{"log", line}}); }};
  // The Windows sound player, as the simulator wires it.
  HostContext context{shell, processes, threads, clock, log, windows::sound_process};
  InlineExecutor executor;
  Capability capability;
  Dispatcher dispatcher{executor, capability};
};

}  // namespace tarnwick::host
