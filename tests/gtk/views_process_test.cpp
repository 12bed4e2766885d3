#include "platform/linux/gtk/views_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "process_table.h"
#include "temp_folder.h"

namespace tarnwick::linux_desktop {
namespace {

using Steady = std::chrono::steady_clock;

// What arrives on the program's end until the child closes its own, within ten seconds.
std::string read_to_end(int fd) {
  std::string text;
  const Steady::time_point deadline = Steady::now() + std::chrono::seconds(10);
  char buffer[256];
  while (Steady::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0)
      continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0)
      return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text + "(no end)";
}

// Children of this process, running or ended and not yet reaped.
int children() {
  int found = 0;
  for (const auto& [pid, process] : process_table())
    found += process.parent == getpid() ? 1 : 0;
  return found;
}

// The child gets its end of the socket at the known place, an empty standard input and no other
// descriptor of ours; once it ends, the program's end reads the end of the
// stream (nobody else holds the child's end) and the main loop reaps it.
TEST(ViewsProcess, HandsTheChildOnlyItsEndOfTheSocketAndReapsIt) {
  const TempFolder folder;
  // Without close-on-exec, as libraries open them; above the socket's place, which the child's end
  // takes over, and the shell's own descriptors.
  const int null = open("/dev/null", O_RDONLY);
  const int ours = fcntl(null, F_DUPFD, 50);
  close(null);
  ASSERT_GE(ours, 0);
  const std::filesystem::path views = folder.path() / "tarnwick-views";
  std::ofstream(views) << "#!/bin/sh\n"
                       << "{ test -S /proc/self/fd/3 && echo socket\n"
                       << "  test -e /proc/self/fd/" << ours << " && echo leaked\n"
                       << "  test \"$(readlink /proc/self/fd/0)\" = /dev/null && echo stdin\n"
                       << "} >&3\n";
  std::filesystem::permissions(views, std::filesystem::perms::owner_all);

  const Result<int> end = start_views_process(views);
  close(ours);
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(read_to_end(end.value()), "socket\nstdin\n");
  close(end.value());
  const Steady::time_point deadline = Steady::now() + std::chrono::seconds(10);
  while (children() > 0 && Steady::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10000);
  }
  EXPECT_EQ(children(), 0);
}

TEST(ViewsProcess, FailsWithTheSystemTextWhenTheExecutableIsMissing) {
  const TempFolder folder;
  const std::filesystem::path missing = folder.path() / "tarnwick-views";
  const Result<int> end = start_views_process(missing);
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error(), "cannot start " + missing.string() + ": No such file or directory");
}

}  // namespace
}  // namespace tarnwick::linux_desktop
