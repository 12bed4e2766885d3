#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tarnwick::host {

struct ProcessSpec {
  std::string program;  // found through the executable search path
  std::vector<std::string> args;
  bool hidden = false;  // no console or window of its own
  bool operator==(const ProcessSpec&) const = default;
};

struct ProcessOutput {
  int exit_code = 0;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
};

// Starts a program with empty standard input, waits for it and collects its output. The
// arguments are passed as they are, one each: no shell ever sees them.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Fails with the system's error text when the program cannot be started or read.
  virtual Result<ProcessOutput> run(const ProcessSpec& spec) = 0;
};

// Starts detached background work (sounds, the foreground tracker). Failing to start a thread
// is fatal, so this never reports an error.
class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  virtual void start_detached(std::function<void()> work) = 0;
};

class DetachedThreadStarter final : public ThreadStarter {
 public:
  void start_detached(std::function<void()> work) override;
};

}  // namespace tarnwick::host
