#include "platform/fake/fake_process.h"

namespace tarnwick::fake {

FakeProcessRunner::FakeProcessRunner(Recorder& recorder) : recorder_(recorder) {}

Result<host::ProcessOutput> FakeProcessRunner::run(const host::ProcessSpec& spec) {
  recorder_.record({{"process", "run"},
                    {"program", spec.program},
                    {"args", spec.args},
                    {"hidden", spec.hidden}});
  std::lock_guard lock(mutex_);
  runs_.push_back(spec);
  const auto found = results_.find(spec.program);
  if (found == results_.end())
    return host::ProcessOutput{};
  return found->second;
}

void FakeProcessRunner::set_result(const std::string& program, Result<host::ProcessOutput> result) {
  std::lock_guard lock(mutex_);
  results_.insert_or_assign(program, std::move(result));
}

std::vector<host::ProcessSpec> FakeProcessRunner::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

DeferredThreadStarter::DeferredThreadStarter(Recorder& recorder) : recorder_(recorder) {}

void DeferredThreadStarter::start_detached(std::function<void()> work) {
  recorder_.record({{"thread", "start_detached"}});
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(work));
}

std::size_t DeferredThreadStarter::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void DeferredThreadStarter::run_pending() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty())
        return;
      work = std::move(pending_.front());
      pending_.pop_front();
    }
    work();
  }
}

}  // namespace tarnwick::fake
