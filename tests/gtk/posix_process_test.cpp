/*
 * Checks the process runner against real programs such as sh, cat and printf: what it collects,
 * what the child inherits and how it reports an end. Tests that expect a start go through run_ok;
 * the missing program's test calls the runner itself, as it needs the error.
 */
#include "platform/linux/gtk/posix_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::linux_desktop {
namespace {

// A failed start is recorded as a test failure, yet an empty output comes back, so the caller's
// own checks still run.
host::ProcessOutput run_ok(const host::ProcessSpec& spec) {
  PosixProcessRunner runner;
  Result<host::ProcessOutput> output = runner.run(spec);
  EXPECT_TRUE(output.ok()) << (output.ok() ? "" : output.error());
  return output.ok() ? output.value() : host::ProcessOutput{};
}

TEST(PosixProcessRunner, CollectsBothStreamsAndTheExitCode) {
  const host::ProcessOutput output =
      run_ok({.program = "sh", .args = {"-c", "printf out; printf err >&2; exit 3"}});
  EXPECT_EQ(output.out, "out");
  EXPECT_EQ(output.err, "err");
  EXPECT_EQ(output.exit_code, 3);
}

TEST(PosixProcessRunner, PassesArgumentsAsTheyAreWithoutAShell) {
  // A shell would expand these; the program must see them untouched.
  const host::ProcessOutput output =
      run_ok({.program = "printf", .args = {"%s|", "$HOME", "a b", "*", "; echo injected"}});
  // printf repeats its format for each argument, so every "|" marks where one ended: "a b" stayed
  // whole.
  EXPECT_EQ(output.out, "$HOME|a b|*|; echo injected|");
}

TEST(PosixProcessRunner, GivesAnEmptyStandardInput) {
  // cat ends only at the end of its input, so an input left open would keep this run waiting.
  EXPECT_EQ(run_ok({.program = "cat", .args = {}}).out, "");
}

TEST(PosixProcessRunner, ReadsLargeOutputOnBothStreamsWithoutBlocking) {
  // More than a pipe holds on each stream: reading only one of them would hang the child.
  const host::ProcessOutput output =
      run_ok({.program = "sh",
              .args = {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; echo done"}});
  // 300000 zero bytes and the five of "done\n".
  EXPECT_EQ(output.out.size(), 300005u);
  EXPECT_EQ(output.err.size(), 300000u);
}

TEST(PosixProcessRunner, DoesNotLeakOurDescriptorsIntoTheChild) {
  const int ours = open("/dev/null", O_RDONLY);  // without close-on-exec, as libraries do
  ASSERT_GE(ours, 0);
  const host::ProcessOutput output =
      run_ok({.program = "sh",
              .args = {"-c", "test -e /proc/self/fd/" + std::to_string(ours) +
                                 " && echo leaked || echo closed"}});
  close(ours);
  EXPECT_EQ(output.out, "closed\n");
}

TEST(PosixProcessRunner, ReportsASignalLikeAShell) {
  // $$ is the shell's own id, so the child itself dies of SIGTERM, 15, and 143 is expected.
  EXPECT_EQ(run_ok({.program = "sh", .args = {"-c", "kill -TERM $$"}}).exit_code, 128 + 15);
}

TEST(PosixProcessRunner, FailsWithTheSystemTextForAMissingProgram) {
  PosixProcessRunner runner;
  Result<host::ProcessOutput> output =
      runner.run({.program = "tarnwick-no-such-program", .args = {}});
  ASSERT_FALSE(output.ok());
  // A program that cannot start is an error of the run, not an exit code.
  EXPECT_EQ(output.error(), "cannot start tarnwick-no-such-program: No such file or directory");
}

}  // namespace
}  // namespace tarnwick::linux_desktop
