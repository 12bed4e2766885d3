#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "engine/app_state.h"
#include "engine/client.h"
#include "engine/debounce.h"
#include "engine/engine_log.h"
#include "engine/flow_scheduler.h"
#include "engine/state_subscription.h"

namespace tarnwick::engine {

enum class KeyCheckStatus { Idle, Testing, Valid, Invalid };
// "idle", "testing", "valid" or "invalid".
const char* key_check_name(KeyCheckStatus status);

// The live check of the API key the user enters: shortly after the current provider's key, the
// provider or the model last changed, one real translation request with that key tells whether
// the provider accepts it. Nothing about the key's form is judged but its length. The user's own
// server is checked with or without a key, whenever its model or key changes, and at once when
// the user commits its address (never while they type it), once the address is usable and the
// key may be sent there.
class KeyCheck {
 public:
  static constexpr Millis kDelay{1500};
  // In characters as the views count them (UTF-16 units).
  static constexpr std::size_t kMinKeyLength = 10;

  // Runs on the thread that changed the status, outside the lock.
  using StatusListener = std::function<void(KeyCheckStatus)>;

  KeyCheck(AppState& state, TranslationClient& client, FlowScheduler& scheduler, Clock& clock,
           EngineLog& log, StatusListener on_status);
  // Aborts a test under way and waits for it to end.
  ~KeyCheck();
  KeyCheck(const KeyCheck&) = delete;
  KeyCheck& operator=(const KeyCheck&) = delete;

  // Checks the current key and follows every change from now on. A second call does nothing.
  void start();
  KeyCheckStatus status() const;
  // What kind of failure made the check "invalid"; none otherwise.
  std::optional<RequestProblem> problem() const;

 private:
  // What a test depends on.
  struct Subject {
    std::string key;
    std::string provider;
    std::string model;
    CustomServer custom;  // only for the provider `custom`
    bool operator==(const Subject&) const = default;
  };
  static Subject subject_of(const Settings& settings);
  static bool testable(const Subject& subject);

  void changed();
  void test(const Subject& subject);
  // Sets the status only while `subject` is still the latest; false when it is not.
  bool set_status_for(const Subject& subject, KeyCheckStatus status,
                      std::optional<RequestProblem> problem = std::nullopt);

  AppState& state_;
  TranslationClient& client_;
  EngineLog& log_;
  StatusListener on_status_;
  mutable std::mutex mutex_;
  KeyCheckStatus status_ = KeyCheckStatus::Idle;
  std::optional<RequestProblem> problem_;
  std::optional<Subject> seen_;  // the subject of the latest change; none before `start`
  // Signalled when the check goes away, so a request under way does not hold that up.
  const std::shared_ptr<CancelToken> stopping_ = std::make_shared<CancelToken>();
  // Destroyed in the reverse order: no change is followed any more, then a test under way
  // finishes, and only then the rest goes.
  Debounce pending_;
  StateSubscription changes_;
};

}  // namespace tarnwick::engine
