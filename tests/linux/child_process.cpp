/*
 * Starts helper processes with posix_spawnp, redirecting their standard streams through file
 * actions, and builds the environment lists that can be passed to them.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace tarnwick::testing {

pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    int input_fd, int output_fd) {
  // The child carries these actions out in the order they are added, before the program starts. A
  // descriptor copied with dup2 stays open in the program even if the original is close-on-exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The pointers borrow the strings of argv and env, which must stay unchanged until the spawn
  // call returns.
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // argv must not be empty. A failure comes back as an error number, not through errno.
  const int started =
      posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

// Names are compared up to the first '=', so PATH=/a replaces PATH but not PATHEXT.
std::vector<std::string> environment_with(const std::vector<std::string>& ours) {
  std::vector<std::string> entries = ours;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& set : ours)
      replaced = replaced || set.substr(0, set.find('=')) == name;
    if (!replaced)
      entries.push_back(text);
  }
  return entries;
}

}  // namespace tarnwick::testing
