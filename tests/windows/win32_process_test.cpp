#include "platform/windows/win32_process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/log.h"
#include "host/context.h"
#include "host/sound.h"
#include "platform/fake/fake_shell.h"
#include "platform/windows/windows_sound.h"
#include "windows/helper_process.h"

namespace tarnwick::windows {
namespace {

host::ProcessSpec helper(std::vector<std::string> args) {
  return {.program = helper_program().string(), .args = std::move(args), .hidden = true};
}

TEST(Win32ProcessRunnerTest, ArgumentsArriveOneEachAsGiven) {
  Win32ProcessRunner runner;
  const Result<host::ProcessOutput> output = runner.run(
      helper({"arguments", "plain", "two words", R"(say "hi")", R"(C:\ends\)", "", "ünï"}));
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output.value().out, "[plain]\n[two words]\n[say \"hi\"]\n[C:\\ends\\]\n[]\n[ünï]\n");
  EXPECT_EQ(output.value().exit_code, 0);
}

TEST(Win32ProcessRunnerTest, InputIsEmptyAndBothOutputsAndTheExitCodeAreCaptured) {
  Win32ProcessRunner runner;
  const Result<host::ProcessOutput> output = runner.run(helper({"input"}));
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output.value().out, "0 bytes in");
  EXPECT_EQ(output.value().err, "err");
  EXPECT_EQ(output.value().exit_code, 3);
}

// Another run's pipe, or any handle of the program's own that may be inherited, stays out of the
// child: a child holding another run's pipe would keep that run waiting until it ends.
TEST(Win32ProcessRunnerTest, TheChildInheritsNoHandleButItsOwnPipes) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  Win32ProcessRunner runner;
  const Result<host::ProcessOutput> output =
      runner.run(helper({"handle", std::to_string(reinterpret_cast<std::uintptr_t>(write_end))}));
  CloseHandle(read_end);
  CloseHandle(write_end);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output.value().out, "closed");
}

TEST(Win32ProcessRunnerTest, AProgramThatCannotBeFoundFailsWithTheSystemsText) {
  Win32ProcessRunner runner;
  const Result<host::ProcessOutput> output =
      runner.run({.program = "no-such-program-here", .args = {}});
  ASSERT_FALSE(output.ok());
  EXPECT_TRUE(output.error().starts_with("cannot start no-such-program-here: ")) << output.error();
}

// Runs the detached work at once, so the test sees the sound thread's whole run.
class InlineThreads final : public host::ThreadStarter {
 public:
  void start_detached(std::function<void()> work) override { work(); }
};

// Wine's PowerShell is a stub that plays nothing (real Windows plays the file): the sound's
// process starts hidden, ends, and the command has answered and logged before it.
TEST(Win32SoundTest, TheSoundProcessRunsWithoutHoldingTheCommand) {
  Win32ProcessRunner runner;
  const Result<host::ProcessOutput> played = runner.run(sound_process("start"));
  EXPECT_TRUE(played.ok() || played.error().starts_with("cannot start powershell: "))
      << played.error();

  fake::Recorder recorder;
  fake::FakeShell shell(recorder);
  InlineThreads threads;
  RealClock clock;
  MemoryLog log;
  host::HostContext context{shell, runner, threads, clock, log, sound_process};
  host::play_sound(context, "start");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[play_sound] Windows: Playing sound type: start"});
}

}  // namespace
}  // namespace tarnwick::windows
