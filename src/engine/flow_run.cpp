#include "engine/flow_run.h"

#include <utility>

#include "core/text.h"
#include "engine/flow_error.h"
#include "host/sound.h"

namespace tarnwick::engine {

namespace {

std::optional<Action> resolved_action(const Settings& settings, Flow flow,
                                      std::string_view action_id) {
  const Action* found = flow.runs_action() ? find_action(settings.actions, action_id) : nullptr;
  if (!found)
    return std::nullopt;
  Action action = *found;
  action.name = action_name(*found, settings.uiLanguage);
  action.instructions = action_instructions(*found, settings.uiLanguage);
  return action;
}

std::string tag_of(Flow flow, const std::optional<Action>& action) {
  if (flow.runs_action())
    return "[" + (action ? action->name : std::string("Action")) + "]";
  return flow.enhancing() ? "[Enhance]" : "[Translate]";
}

}  // namespace

FlowRun::FlowRun(ControllerParts& parts_in, FlowOwnership& ownership_in, Flow flow_in,
                 std::uint64_t id_in, std::string_view action_id)
    : parts(parts_in),
      ownership(ownership_in),
      flow(flow_in),
      id(id_in),
      settings(parts.state.settings()),
      action(resolved_action(settings, flow, action_id)),
      tag(tag_of(flow, action)) {}

std::string FlowRun::line(std::string_view marker, std::string_view text) const {
  std::string out;
  if (!marker.empty()) {
    out += marker;
    out += ' ';
  }
  out += tag;
  out += ' ';
  out += text;
  return out;
}

void FlowRun::log_length(std::string_view label, std::string_view text) {
  const std::string length =
      text.empty() ? "(empty)" : std::to_string(text::utf16_length(text)) + " chars";
  parts.log.log(tag + " " + std::string(label) + ": " + length);
}

void FlowRun::wait(Millis duration) {
  if (!parts.clock.sleep_for(duration, *handle))
    cancelled();
}

void FlowRun::cancelled() const {
  throw FlowError{FlowError::Kind::cancelled, flow.runs_action() ? "Action cancelled"
                                              : flow.enhancing() ? "Enhancement cancelled"
                                                                 : "Translation cancelled"};
}

keyboard::Timing FlowRun::timing() const {
  return settings.timing == "fixed" ? keyboard::Timing::fixed : keyboard::Timing::adaptive;
}

std::uint64_t FlowRun::clipboard_mark() {
  return timing() == keyboard::Timing::fixed ? 0 : parts.clipboard.change_mark();
}

void FlowRun::wait_for_clipboard(std::uint64_t mark, Millis bound) {
  if (timing() == keyboard::Timing::fixed) {
    wait(bound);
    return;
  }
  const EventWaited changed = parts.clipboard.wait_changed(mark, parts.clock, *handle, bound);
  if (handle->cancelled())
    cancelled();
  const auto after = [](Millis waited) {
    return " after " + std::to_string(waited.count()) + " ms";
  };
  parts.log.log(changed ? line("", "Clipboard changed" + after(*changed))
                        : line("", "Clipboard not changed" + after(bound)));
}

void FlowRun::wait_before_paste() {
  if (timing() == keyboard::Timing::fixed)
    wait(waits::kBeforePaste);
}

void FlowRun::wait_before_popup_delivery(Millis bound) {
  if (timing() == keyboard::Timing::fixed)
    wait(bound);
}

std::string FlowRun::read_clipboard() {
  Result<std::string> text = parts.clipboard.read_text();
  if (!text) {
    parts.log.error("Failed to read clipboard: " + text.error());
    return {};
  }
  return std::move(text).value();
}

void FlowRun::write_clipboard(const std::string& text) {
  later([&parts = parts, text, marked = settings.keepClipboard] {
    Result<void> written =
        marked ? parts.clipboard.write_private_text(text) : parts.clipboard.write_text(text);
    if (!written)
      parts.log.error("Failed to write clipboard: " + written.error());
  });
}

void FlowRun::keep_clipboard() {
  if (!settings.keepClipboard)
    return;
  if (Result<void> kept = ownership.clipboard.keep(id, parts.clipboard); !kept)
    parts.log.warn(line("⚠️", "Could not keep the clipboard: " + kept.error()));
}

void FlowRun::pasted() {
  pasted_at_ = parts.clock.now();
}

void FlowRun::give_back_clipboard() {
  if (!settings.keepClipboard)
    return;
  // The flow may be gone by the time this runs.
  auto restore = [&parts = parts, &keeper = ownership.clipboard, id = id,
                  ok = line("✅", "Clipboard restored"),
                  without = line("⚠️", "Clipboard restored without: "),
                  failed = line("❌", "Could not restore the clipboard: ")] {
    std::optional<host::ClipboardContents> kept = keeper.take(id);
    if (!kept)
      return;
    Result<std::vector<std::string>> missing = parts.clipboard.restore(*kept);
    if (!missing) {
      parts.log.error(failed + missing.error());
      return;
    }
    parts.log.log(ok);
    std::string lost;
    for (const std::vector<std::string>* names : {&kept->left_out, &missing.value()}) {
      for (const std::string& name : *names)
        lost += (lost.empty() ? "" : ", ") + name;
    }
    if (!lost.empty())
      parts.log.warn(without + lost);
  };
  const Millis now = parts.clock.now();
  const Millis due = pasted_at_ ? *pasted_at_ + waits::kRestoreAfterPaste : now;
  if (due <= now) {
    // After the flow's own writes, which are queued before it.
    later(std::move(restore));
    return;
  }
  // The target may still be reading the result; a flow that starts meanwhile takes the kept
  // contents over, and this restores nothing.
  parts.scheduler.run_after(due - now, [&effects = parts.effects, restore = std::move(restore)] {
    effects.post(restore);
  });
}

void FlowRun::play_sound(const char* sound_type) {
  if (settings.soundEnabled)
    host::play_sound(parts.host, sound_type);
}

void FlowRun::later(std::function<void()> operation) {
  parts.effects.post(std::move(operation));
}

void FlowRun::settle_effects() {
  drain(parts.effects);
}

void FlowRun::own(const std::function<void(Runtime&)>& change) {
  parts.state.update([&](State& state) {
    if (owns())
      change(state.runtime);
  });
}

void FlowRun::set_status(TranslationStatus status) {
  own([status](Runtime& runtime) { runtime.translationStatus = status; });
}

}  // namespace tarnwick::engine
