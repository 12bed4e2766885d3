#include "engine/flow_delivery.h"

#include <cstdint>

#include "engine/flow_error.h"

namespace tarnwick::engine {

namespace {

void replace_in_terminal(FlowRun& run, FlowWindowSteps& windows) {
  EngineLog& log = run.parts.log;
  const bool loading = run.settings.loadingEnabled;
  if (run.flow.enhancing()) {
    log.log(run.line("▶️", "Step 5: Terminal mode - Ctrl+A then paste..."));
    if (loading)
      windows.hide_loading();
    run.set_status(TranslationStatus::Pasting);
  } else {
    log.log(run.line("▶️", "Step 5: Terminal mode - Escape + Ctrl+V..."));
    run.set_status(TranslationStatus::Pasting);
    if (loading) {
      log.log(run.line("", "Hiding loading before terminal replace..."));
      windows.hide_loading();
    }
  }
  // The terminal takes the keys only once the loading window has given the focus back and the
  // result is on the clipboard.
  run.settle_effects();
  run.wait_before_paste();
  const Result<void> replaced = run.parts.input.terminal_replace(run.timing());
  run.pasted();
  if (!replaced) {
    log.error(run.line("❌", "Terminal replace FAILED: " + replaced.error()));
    throw FlowError{FlowError::Kind::paste, "Terminal replace failed: " + replaced.error()};
  }
  log.log(run.line("✅", "Terminal replace OK"));
}

Result<Delivered> paste_and_check(FlowRun& run, FlowWindowSteps& windows, const FlowTarget& target,
                                  const std::string& text, const std::string& result,
                                  const Json& payload) {
  EngineLog& log = run.parts.log;
  // Fixed timing waits first, as it always has; either way the paste comes only once the
  // clipboard has taken the result.
  run.wait_before_paste();
  run.settle_effects();
  const Result<void> pasted = run.parts.input.paste(run.timing());
  run.pasted();
  if (!pasted)
    return Error{pasted.error()};
  log.log(run.line("✅", "Paste OK"));
  if (!target.paste_is_checked()) {
    if (target.browser)
      log.log(run.line("", "Editable browser field - skipping verification"));
    return Delivered::pasted;
  }
  log.log(run.line("", "Verifying paste (may lose selection)..."));
  run.wait(waits::kPasteCheckAfterPaste);
  const std::uint64_t mark = run.clipboard_mark();
  if (Result<void> copied = run.parts.input.copy(run.timing()); !copied)
    return Error{copied.error()};
  run.wait_for_clipboard(mark, waits::kPasteCheckAfterCopy);
  if (run.read_clipboard() != text) {
    log.log(run.line("", "Paste verification OK"));
    return Delivered::pasted;
  }
  log.warn(run.line("", "Paste FAILED - got original text, showing popup"));
  run.write_clipboard(result);
  if (Result<void> shown = deliver_popup(run, windows, payload); !shown)
    return Error{shown.error()};
  log.log(run.line("✅", "Fallback to popup"));
  return Delivered::fell_back;
}

}  // namespace

Delivered replace_selection(FlowRun& run, FlowWindowSteps& windows, const FlowTarget& target,
                            const std::string& text, const std::string& result,
                            const Json& payload) {
  if (target.terminal) {
    replace_in_terminal(run, windows);
    return Delivered::pasted;
  }
  run.parts.log.log(run.line("▶️", "Step 5: Simulate paste (Ctrl+V)..."));
  run.set_status(TranslationStatus::Pasting);
  Result<Delivered> pasted = paste_and_check(run, windows, target, text, result, payload);
  if (!pasted) {
    run.parts.log.error(run.line("❌", "Paste FAILED: " + pasted.error()));
    throw FlowError{FlowError::Kind::paste, "Paste failed: " + pasted.error()};
  }
  return pasted.value();
}

Result<void> deliver_popup(FlowRun& run, FlowWindowSteps& windows, const Json& payload) {
  // Kept before the window shows, so a popup page made meanwhile starts with this result.
  run.parts.views.deliver_result(payload);
  if (Result<void> shown = windows.show_popup(); !shown)
    return shown;
  run.wait_before_popup_delivery(waits::kPopupFirstDelivery);
  host::Shell& shell = run.parts.host.shell;
  if (Result<void> sent = shell.emit("translation-result", payload); !sent)
    return sent;
  run.wait_before_popup_delivery(waits::kPopupSecondDelivery);
  return shell.emit("translation-result", payload);
}

}  // namespace tarnwick::engine
