#include "platform/fake/fake_global_shortcuts.h"

#include <array>
#include <string_view>

#include "platform/fake/recorded_operation.h"

namespace tarnwick::fake {

namespace {

bool is_modifier(std::string_view part) {
  static constexpr std::array<std::string_view, 7> kModifiers = {
      "CommandOrControl", "CmdOrCtrl", "Control", "Ctrl", "Alt", "Shift", "Super"};
  for (std::string_view modifier : kModifiers) {
    if (part == modifier)
      return true;
  }
  return false;
}

// Modifiers, then one key that is not a modifier.
bool parses(std::string_view accelerator) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = accelerator.find('+', start);
    const std::string_view part = accelerator.substr(start, plus - start);
    if (plus == std::string_view::npos)
      return !part.empty() && !is_modifier(part);
    if (!is_modifier(part))
      return false;
    start = plus + 1;
  }
}

}  // namespace

class FakeGlobalShortcuts::Call {
 public:
  explicit Call(FakeGlobalShortcuts& service) : service_(service) {
    Millis delay;
    {
      std::lock_guard lock(service_.mutex_);
      delay = service_.delay_;
      ++service_.calls_;
      service_.max_calls_ = std::max(service_.max_calls_, service_.calls_);
    }
    if (delay > Millis(0))
      service_.clock_.sleep_for(delay);
  }
  ~Call() {
    std::lock_guard lock(service_.mutex_);
    --service_.calls_;
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  FakeGlobalShortcuts& service_;
};

Result<void> FakeGlobalShortcuts::register_shortcut(const std::string& accelerator,
                                                    host::ShortcutHandler handler) {
  Call call(*this);
  const Json effect{{"shortcut", "register"}, {"accelerator", accelerator}};
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    if (!parses(accelerator))
      refusal = "invalid accelerator: " + accelerator;
    else if (handlers_.contains(accelerator))
      refusal = "accelerator already registered: " + accelerator;
  }
  if (refusal) {
    Json refused = effect;
    refused["error"] = *refusal;
    recorder_.record(std::move(refused));
    return fail(*refusal);
  }
  if (Result<void> done = record_operation(recorder_, failures_, effect, "register", accelerator);
      !done) {
    return done;
  }
  std::lock_guard lock(mutex_);
  handlers_[accelerator] = std::move(handler);
  return {};
}

Result<void> FakeGlobalShortcuts::unregister(const std::string& accelerator) {
  Call call(*this);
  if (Result<void> done = record_operation(
          recorder_, failures_, {{"shortcut", "unregister"}, {"accelerator", accelerator}},
          "unregister", accelerator);
      !done) {
    return done;
  }
  std::lock_guard lock(mutex_);
  handlers_.erase(accelerator);
  return {};
}

Result<void> FakeGlobalShortcuts::unregister_all() {
  Call call(*this);
  if (Result<void> done = record_operation(recorder_, failures_, {{"shortcut", "unregister_all"}},
                                           "unregister_all");
      !done) {
    return done;
  }
  std::lock_guard lock(mutex_);
  handlers_.clear();
  return {};
}

Result<bool> FakeGlobalShortcuts::is_registered(const std::string& accelerator) {
  Call call(*this);
  bool registered;
  {
    std::lock_guard lock(mutex_);
    registered = handlers_.contains(accelerator);
  }
  if (Result<void> done = record_operation(
          recorder_, failures_,
          {{"shortcut", "is_registered"}, {"accelerator", accelerator}, {"answer", registered}},
          "is_registered", accelerator);
      !done) {
    return Error{done.error()};
  }
  return registered;
}

void FakeGlobalShortcuts::set_delay(Millis delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

bool FakeGlobalShortcuts::press(const std::string& accelerator, host::ShortcutState state) {
  host::ShortcutHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = handlers_.find(accelerator); found != handlers_.end())
      handler = found->second;
  }
  recorder_.record({{"shortcut", state == host::ShortcutState::Pressed ? "pressed" : "released"},
                    {"accelerator", accelerator},
                    {"registered", handler != nullptr}});
  if (!handler)
    return false;
  handler(state);
  return true;
}

std::vector<std::string> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> accelerators;
  for (const auto& [accelerator, handler] : handlers_)
    accelerators.push_back(accelerator);
  return accelerators;
}

int FakeGlobalShortcuts::max_concurrent_calls() const {
  std::lock_guard lock(mutex_);
  return max_calls_;
}

}  // namespace tarnwick::fake
