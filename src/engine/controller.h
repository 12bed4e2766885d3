#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/executor.h"
#include "core/json.h"
#include "core/result.h"
#include "engine/app_state.h"
#include "engine/client.h"
#include "engine/engine_log.h"
#include "engine/flow_scheduler.h"
#include "engine/notifier.h"
#include "engine/view_state.h"
#include "host/clipboard.h"
#include "host/dispatcher.h"
#include "host/shell.h"

namespace tarnwick::engine {

// The six flows: a kind (translate or enhance) and an output (replace, popup, or replace in a
// terminal).
enum class Flow {
  translate,
  translatePopup,
  translateTerminal,
  enhance,
  enhancePopup,
  enhanceTerminal
};

// The flow's own name ("translatePopup").
const char* flow_name(Flow flow);

// The controller's fixed waits.
namespace waits {
inline constexpr Millis kAfterCopy{400};
inline constexpr Millis kBeforeCopyRetry{100};
inline constexpr Millis kAfterTerminalCopy{200};
inline constexpr Millis kBeforePaste{150};
inline constexpr Millis kPasteCheckAfterPaste{400};
inline constexpr Millis kPasteCheckAfterCopy{300};
inline constexpr Millis kPopupFirstDelivery{300};
inline constexpr Millis kPopupSecondDelivery{200};
inline constexpr Millis kResetAfterSuccess{2000};
}  // namespace waits

inline constexpr std::size_t kMaxTextUnits = 5000;  // UTF-16 code units
inline constexpr std::size_t kFailureBodyUnits = 100;

// What the flows work through.
struct ControllerParts {
  AppState& state;
  // The host's commands, called as the settings window calls them.
  host::Dispatcher& commands;
  // Events to the views ("translation-result", "loading-status").
  host::Shell& shell;
  host::Clipboard& clipboard;
  Notifier& notifier;
  TranslationClient& client;
  Clock& clock;
  EngineLog& log;
  FlowScheduler& scheduler;
  // Where the popup's result is kept for a popup page created again.
  ViewStates& views;
  // Runs the flows' window operations and clipboard writes one after another (one thread in the
  // program), so a flow goes on while those it needs no answer from are still under way.
  Executor& effects;
};

// Runs each shortcut's work from capture to output: finds the target, has the host copy the
// selection, translates or enhances it, then pastes the result back or shows it in the popup,
// with sounds, the loading window and notifications around it.
//
// A window hidden between flows has no page: the flow has the shell prepare the windows it may
// show (loading when it is switched on, the popup when the flow may end there) once it knows its
// target, about a second before either is needed, and releases a prepared popup it did not show.
//
// A flow waits for no window operation whose answer it does not need: hiding the popup, preparing
// and showing the loading window, the loading view's status, the end phase's hide; nor for its
// clipboard writes. They run in the order asked for on `ControllerParts::effects`; the flow waits
// for them to have run only before showing the popup and before any paste.
//
// One flow runs at a time: the guard (`isTranslating`) is tested and taken in one step. Each
// flow owns the cancellation handle it stored; `AppState::cancelTranslation` signals it, which
// wakes the flow's waits at once and aborts its request. Because a cancellation releases the
// guard at once, a newer flow may start while the cancelled one is still ending: from then on
// the older flow changes nothing that belongs to the newer one (its handle, the loading window,
// the flow fields of the state).
class TranslationController {
 public:
  explicit TranslationController(ControllerParts parts) : parts_(parts) {}

  // Starts the flow through the scheduler (on its own thread in the program).
  void start(Flow flow);
  // Runs the flow on the calling thread until it has ended. Never fails: every failure is
  // handled inside the flow. The delayed return to idle after a success is left to the
  // scheduler.
  void run(Flow flow);

 private:
  class Run;
  friend class Run;

  ControllerParts parts_;
  // The flow that took the guard last; only it may change the flow fields of the state. Written
  // inside the state's lock, where the guard is taken.
  std::atomic<std::uint64_t> owner_{0};
  std::atomic<std::uint64_t> next_flow_{1};
  // Held while a flow shows or hides the loading window, so an older flow's hide can never
  // land after a newer flow's show.
  std::mutex loading_mutex_;
};

}  // namespace tarnwick::engine
