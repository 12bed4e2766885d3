#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/executor.h"
#include "engine/app_state.h"
#include "engine/client.h"
#include "engine/clipboard_keeper.h"
#include "engine/engine_log.h"
#include "engine/flow.h"
#include "engine/flow_scheduler.h"
#include "engine/history.h"
#include "engine/input_port.h"
#include "engine/notifier.h"
#include "engine/replace_target.h"
#include "engine/view_state.h"
#include "host/clipboard.h"
#include "host/context.h"
#include "host/shell.h"

namespace tarnwick::engine {

// What the flows work through.
struct ControllerParts {
  AppState& state;
  // The target window, its selection, copy and paste.
  InputPort& input;
  // Windows, events to the views ("translation-result", "loading-status") and sounds.
  host::HostContext& host;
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
  // Where each successful flow keeps its translation.
  History& history;
};

// Which flow may change the flow fields of the state: the one that took the guard last.
struct FlowOwnership {
  // Written inside the state's lock, where the guard is taken.
  std::atomic<std::uint64_t> owner{0};
  std::atomic<std::uint64_t> next{1};
  // Held while a flow shows or hides the loading window, so an older flow's hide can never
  // land after a newer flow's show.
  std::mutex loading;
  // The user's clipboard while a flow has it, handed on to a newer flow across an overlap.
  ClipboardKeeper clipboard;
};

// What the flow found out about its target before it copies.
struct FlowTarget {
  std::string title;
  TargetClass target{TargetType::Replaceable, {}};
  bool browser = false;
  // The title names a terminal, and the flow judges titles for that.
  bool terminal_title = false;
  // Terminal mode: forced by the flow, or the title.
  bool terminal = false;
  // The title was judged for a replace (known, and no terminal).
  bool judged = false;

  // Whether the paste is checked by copying again, and may end in the popup.
  bool paste_is_checked() const {
    return target.type == TargetType::MessagingApp ||
           (target.type == TargetType::BrowserReadonly && browser);
  }
};

// How the flow's lines spell a flag.
inline const char* true_or_false(bool value) {
  return value ? "true" : "false";
}

// One flow's shared means, which its steps in their own units (capture, windows, delivery) work
// through: its settings as they were at its start, its log lines, its cancellable waits, the
// clipboard, the effects' queue and the flow fields of the state while it owns them.
class FlowRun {
 public:
  // `action_id` names the user's action an action's flow runs.
  FlowRun(ControllerParts& parts, FlowOwnership& ownership, Flow flow, std::uint64_t id,
          std::string_view action_id = {});

  // Lines: "{marker} [Translate] {text}", and the length of a text under a label.
  std::string line(std::string_view marker, std::string_view text) const;
  void log_length(std::string_view label, std::string_view text);

  // A wait of the flow; a cancellation ends it at once (FlowError::Kind::cancelled) and the flow
  // with it.
  void wait(Millis duration);
  [[noreturn]] void cancelled() const;

  // How the flow's copy and paste wait, by the settings at its start.
  keyboard::Timing timing() const;
  // The clipboard's mark before a copy gesture, for `wait_for_clipboard` (unused when fixed).
  std::uint64_t clipboard_mark();
  // The wait for the target to fill the clipboard after a copy gesture: fixed `bound`; adaptive
  // until the clipboard changed since `mark` (read at once then), `bound` at most, logging how
  // long it took. A cancellation ends it as `wait` does.
  void wait_for_clipboard(std::uint64_t mark, Millis bound);
  // Before a paste, once the result's write has been confirmed (`settle_effects`): fixed waits
  // kBeforePaste; adaptive goes on at once.
  void wait_before_paste();
  // Before each delivery of a result to the popup: fixed waits `bound`, for a page that was not
  // listening yet; adaptive goes on at once, because the result was kept for the popup before it
  // showed, and every popup page reads what is kept as it starts and hears each change while it
  // lives, so no page misses it.
  void wait_before_popup_delivery(Millis bound);

  std::string read_clipboard();
  // Queued with the window operations, in the order asked for; marked as the program's own while
  // the flow keeps the user's clipboard.
  void write_clipboard(const std::string& text);
  // With `keepClipboard`: saves the user's clipboard before the copy, and queues putting it back
  // at the end, `waits::kRestoreAfterPaste` after the last paste (`pasted`) when there was one.
  void keep_clipboard();
  void pasted();
  void give_back_clipboard();
  void play_sound(const char* sound_type);

  // Window operations and clipboard writes keep the order the flow asks for them in
  // (`ControllerParts::effects`); `later` goes on at once, `settle_effects` returns once every
  // one asked for so far has run. The flow waits only where its next step needs them done.
  void later(std::function<void()> operation);
  void settle_effects();

  // The flow fields of the state, changed only while this flow owns them.
  void own(const std::function<void(Runtime&)>& change);
  void set_status(TranslationStatus status);
  bool owns() const { return ownership.owner == id; }

  ControllerParts& parts;
  FlowOwnership& ownership;
  const Flow flow;
  const std::uint64_t id;
  const Settings settings;
  // The action an action's flow runs, its name and instructions in the interface language; none
  // for the other flows, and for an action the list no longer holds.
  const std::optional<Action> action;
  // "[Translate]", "[Enhance]", or the action's name in brackets.
  const std::string tag;
  const std::shared_ptr<CancelToken> handle = std::make_shared<CancelToken>();

 private:
  std::optional<Millis> pasted_at_;
};

}  // namespace tarnwick::engine
