#include "platform/linux/gtk/views_process.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/gtk/views_protocol.h"

extern char** environ;

namespace tarnwick::linux_desktop {

Result<int> start_views_process(const std::filesystem::path& executable) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return fail(std::string("cannot make the views' socket: ") + std::strerror(errno));
  // posix_spawn, not fork: a flow often starts this process while it times its keystrokes, and a
  // fork of the whole program would stall every thread of it on copied pages until the exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child's end at its known place (a dup2, even onto itself, drops close-on-exec), and no
  // other descriptor of ours: the program's end must be the socket's only other holder, so that
  // either side sees the other end.
  posix_spawn_file_actions_adddup2(&actions, ends[1], kViewsSocketFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kViewsSocketFd + 1);
  char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  pid_t child = -1;
  const int started = posix_spawn(&child, executable.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (started != 0) {
    close(ends[0]);
    return fail("cannot start " + executable.string() + ": " + std::strerror(started));
  }
  g_child_watch_add(
      child, [](GPid pid, int, gpointer) { g_spawn_close_pid(pid); }, nullptr);
  return ends[0];
}

std::filesystem::path views_executable(const std::filesystem::path& program) {
  return program.parent_path() / "tarnwick-views";
}

}  // namespace tarnwick::linux_desktop
