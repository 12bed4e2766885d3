#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarnwick::testing {

// Starts a helper program of the tests (an X server, a window manager, a bus, the program under
// test) through PATH with exactly the environment `env`. Standard input comes from `input_fd`
// and standard output goes to `output_fd`, each /dev/null when -1; standard error is discarded.
// Descriptors opened without close-on-exec are inherited. Answers the pid, or -1.
pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    int input_fd = -1, int output_fd = -1);

// This process's environment, with every variable `ours` sets replaced by its entry there.
std::vector<std::string> environment_with(const std::vector<std::string>& ours);

}  // namespace tarnwick::testing
