#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/log.h"
#include "core/result.h"
#include "host/shell.h"

namespace tarnwick::host {

// What a start found when it claimed the user's running copy of the program.
enum class InstanceRole {
  // No other copy runs: this process is the user's copy, and later starts reach it.
  First,
  // Another copy runs and has the request to show its settings window.
  HandedOver,
  // Another copy holds the claim but could not be reached.
  Unanswered,
};

struct InstanceClaim {
  InstanceRole role = InstanceRole::First;
  // Unanswered: why the running copy could not be reached.
  std::string reason;
};

// One running copy per user: two would overwrite each other's settings on save and fight over
// the global shortcuts. A start claims before anything else is built; a later start asks the
// running copy to show its settings window, as the tray's "Open" does, and ends.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Claims the user's copy, or hands over to the copy that holds it. Fails when it cannot tell
  // (no private place for its lock or its channel), with the reason.
  virtual Result<InstanceClaim> claim() = 0;
  // After a First claim, runs `on_show` on the main loop's thread for every later start's
  // request, those that came before this call included; otherwise does nothing.
  virtual void on_show_request(std::function<void()> on_show) = 0;
};

// For a channel served from the claim on: the requests that come before start-up listens wait
// here for the handler.
class WaitingShows {
 public:
  // A request came: answers the handler to run for it, or none when it waits.
  std::function<void()> arrive();
  // From now on `on_show` takes the requests; answers how many waited for it.
  int listen(std::function<void()> on_show);

 private:
  std::mutex mutex_;
  std::function<void()> on_show_;
  int waiting_ = 0;
};

// A later start's side: sends the request until it goes through (HandedOver) or `within` has
// passed (Unanswered, with the last failure), 50 ms between tries: the running copy may be
// between the two steps of its own claim, holding the claim but not yet serving.
InstanceClaim hand_over(Clock& clock, Millis within, const std::function<Result<void>()>& send);

// The one request a later start sends the running copy over the platform's channel: a line.
inline constexpr std::string_view kShowRequest = "show\n";
// Whether what a peer sent up to its first line end (or its end) is that request.
bool is_show_request(std::string_view received);
// The running copy's log line for anything else it received.
std::string refused_request(std::size_t bytes);

// Start-up's first step. Answers the exit code when this start ends here: 0 once handed over, 1
// when a running copy does not answer. None when the start goes on, as the user's copy or, when
// the guard cannot tell, unguarded as before. Logs every outcome but the plain first start.
std::optional<int> claim_single_instance(SingleInstance& instance, LineLog& log);

// From now on a later start's request shows the settings window (the tray's "Open").
void serve_show_requests(SingleInstance& instance, Shell& shell, LineLog& log);

}  // namespace tarnwick::host
