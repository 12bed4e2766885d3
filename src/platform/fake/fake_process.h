#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "host/process.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// Records every program start; answers a scripted result per program (default: exit code 0
// with no output).
class FakeProcessRunner final : public host::ProcessRunner {
 public:
  explicit FakeProcessRunner(Recorder& recorder);
  Result<host::ProcessOutput> run(const host::ProcessSpec& spec) override;

  void set_result(const std::string& program, Result<host::ProcessOutput> result);
  std::vector<host::ProcessSpec> runs() const;

 private:
  Recorder& recorder_;
  mutable std::mutex mutex_;
  std::map<std::string, Result<host::ProcessOutput>> results_;
  std::vector<host::ProcessSpec> runs_;
};

// Keeps detached work instead of starting threads, so a test decides when (and whether) it runs.
class DeferredThreadStarter final : public host::ThreadStarter {
 public:
  explicit DeferredThreadStarter(Recorder& recorder);
  void start_detached(std::function<void()> work) override;

  std::size_t pending() const;
  // Runs the pending work in the order it was started, including work started meanwhile.
  void run_pending();

 private:
  Recorder& recorder_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
};

}  // namespace tarnwick::fake
