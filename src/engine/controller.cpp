#include "engine/controller.h"

#include <functional>
#include <future>
#include <utility>

#include "core/text.h"
#include "engine/replace_target.h"
#include "host/flow_windows.h"

namespace tarnwick::engine {

namespace {

struct FlowSpec {
  bool enhance;
  bool popup;
  bool forced_terminal;
};

FlowSpec spec_of(Flow flow) {
  switch (flow) {
    case Flow::translate:
      return {false, false, false};
    case Flow::translatePopup:
      return {false, true, false};
    case Flow::translateTerminal:
      return {false, false, true};
    case Flow::enhance:
      return {true, false, false};
    case Flow::enhancePopup:
      return {true, true, false};
    case Flow::enhanceTerminal:
      return {true, false, true};
  }
  return {false, false, false};
}

// How a flow leaves its steps early: with the message the user is told, or as cancelled.
struct FlowFailure {
  std::string message;
};

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

const char* bool_text(bool value) {
  return value ? "true" : "false";
}

Result<Json> call_command(ControllerParts& parts, std::string_view command,
                          const Json& args = Json::object()) {
  // The dispatcher may answer on a worker thread; the caller waits for it.
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  std::future<Result<Json>> answered = answer->get_future();
  parts.commands.call(host::program_caller(), command, args,
                      [answer](Result<Json> result) { answer->set_value(std::move(result)); });
  return answered.get();
}

}  // namespace

const char* flow_name(Flow flow) {
  switch (flow) {
    case Flow::translate:
      return "translate";
    case Flow::translatePopup:
      return "translatePopup";
    case Flow::translateTerminal:
      return "translateTerminal";
    case Flow::enhance:
      return "enhance";
    case Flow::enhancePopup:
      return "enhancePopup";
    case Flow::enhanceTerminal:
      return "enhanceTerminal";
  }
  return "translate";
}

// One flow from start to end. A nested run (the popup flow of a refused replace) shares the
// guard and the ownership of the flow that started it, which releases the guard for both.
class TranslationController::Run {
 public:
  Run(TranslationController& controller, Flow flow, std::uint64_t nested_in = 0)
      : c_(controller),
        parts_(controller.parts_),
        spec_(spec_of(flow)),
        nested_(nested_in != 0),
        id_(nested_ ? nested_in : controller.next_flow_++),
        tag_(spec_.enhance ? "[Enhance]" : "[Translate]"),
        handle_(std::make_shared<CancelToken>()) {}

  void execute();

 private:
  enum class PasteOutcome { Pasted, FellBack };
  // How the flow gives up the guard, which it does as its very last act, so the next flow can
  // never overlap its end.
  enum class Release {
    Keep,          // nothing to give up: the flow stopped before it took the guard
    Guard,         // `isTranslating` false at once
    Reset,         // `reset` at once
    DelayedReset,  // `reset` at `reset_due_`
  };

  // Steps.
  bool start();
  void steps();
  void refuse(const std::string& title);
  std::string capture(const std::string& before);
  std::string capture_in_terminal(const std::string& before);
  std::string capture_by_copy(const std::string& before);
  // Waits for the target to fill the clipboard, then reads it and logs its length.
  std::string clipboard_after(Millis duration, std::string_view step, std::string_view label);
  void check_text(const std::string& title, const std::string& text);
  TranslationResult ask_client(const std::string& text);
  void output(const std::string& text, const TranslationResult& result);
  void output_replace(const std::string& text, const std::string& result);
  void replace_in_terminal();
  Result<PasteOutcome> paste_and_check(const std::string& text, const std::string& result);
  Result<void> deliver_popup();
  // The output has worked: "done", and back to idle 2000 ms after now.
  void finish_with_reset();
  void release();
  void failure_path(const std::string& message);
  void end_phase();

  // Lines: "{marker} [Translate] {text}", and the length of a text under a label.
  std::string line(std::string_view marker, std::string_view text) const;
  void log_length(std::string_view label, std::string_view text);

  // The outside world.
  Result<Json> call(std::string_view command, Json args = Json::object());
  std::string read_clipboard();
  void write_clipboard(const std::string& text);
  void play_sound(const char* sound_type);
  // Window operations and clipboard writes keep the order the flow asks for them in
  // (`ControllerParts::effects`); `later` goes on at once, `settle_effects` returns once every
  // one asked for so far has run. The flow waits only where its next step needs them done.
  void later(std::function<void()> operation);
  void settle_effects();
  void hide_popup();
  void show_loading();
  void hide_loading();
  void prepare_windows(bool checked_replace);
  void prepare_loading();
  void prepare_popup();
  void send_loading_status(const char* status);
  // Whether the paste is checked by copying again, and may end in the popup.
  bool paste_is_checked() const;
  // A wait of the flow; a cancellation ends it at once and the flow with it.
  void wait(Millis duration);
  [[noreturn]] void cancelled() const;

  // The flow fields of the state, changed only while this flow owns them.
  void own(const std::function<void(Runtime&)>& change);
  void set_status(TranslationStatus status);
  bool owns() const { return c_.owner_ == id_; }

  TranslationController& c_;
  ControllerParts& parts_;
  const FlowSpec spec_;
  const bool nested_;
  const std::uint64_t id_;
  const std::string tag_;
  const std::shared_ptr<CancelToken> handle_;
  Settings settings_;
  TargetClass target_{TargetType::Replaceable, {}};
  bool browser_ = false;
  bool terminal_ = false;
  // Read and written by the window operations only, which run one after another.
  const std::shared_ptr<bool> loading_shown_ = std::make_shared<bool>(false);
  bool popup_prepared_ = false;
  bool popup_shown_ = false;
  Json payload_;
  Release release_ = Release::Keep;
  Millis reset_due_{0};
};

void TranslationController::start(Flow flow) {
  parts_.scheduler.run_flow([this, flow] { run(flow); });
}

void TranslationController::run(Flow flow) {
  Run(*this, flow).execute();
}

void TranslationController::Run::execute() {
  settings_ = parts_.state.settings();
  if (!start())
    return;
  try {
    steps();
  } catch (const FlowFailure& failure) {
    failure_path(failure.message);
  }
  end_phase();
  // A nested flow leaves the release to the flow that started it.
  if (!nested_)
    release();
}

std::string TranslationController::Run::line(std::string_view marker, std::string_view text) const {
  std::string out;
  if (!marker.empty()) {
    out += marker;
    out += ' ';
  }
  out += tag_;
  out += ' ';
  out += text;
  return out;
}

void TranslationController::Run::log_length(std::string_view label, std::string_view text) {
  const std::string length =
      text.empty() ? "(empty)" : std::to_string(text::utf16_length(text)) + " chars";
  parts_.log.log(tag_ + " " + std::string(label) + ": " + length);
}

bool TranslationController::Run::start() {
  EngineLog& log = parts_.log;
  log.log(line("🚀", "====== START ======"));
  log.log(
      line("", std::string("Platform: Windows | Mode: ") + (spec_.popup ? "popup" : "replace")));
  const bool server_only = settings_.provider == kServerProvider;
  log.log(line("", "Provider: " + settings_.provider + " | ServerOnly: " + bool_text(server_only)));

  // The user's own server may take requests without a key (most local ones do).
  const bool needs_key = !server_only && settings_.provider != kCustomProvider;
  if (needs_key && current_api_key(settings_).empty()) {
    log.error(line("❌", "ERROR: No API key!"));
    parts_.state.setError("No API key");
    return false;
  }

  // The guard and the flow's own fields in one step, so two presses can never both pass.
  const auto take = [&](Runtime& runtime) {
    runtime.abortController = handle_;
    runtime.isTranslating = true;
    runtime.isEnhancing = spec_.enhance;
    runtime.error.reset();
    runtime.translationStatus = TranslationStatus::Error;
  };
  if (nested_) {
    own(take);
    return true;
  }
  bool taken = false;
  parts_.state.update([&](State& state) {
    if (state.runtime.isTranslating)
      return;
    taken = true;
    c_.owner_ = id_;
    take(state.runtime);
  });
  if (!taken) {
    log.log(line("", spec_.enhance ? "Already processing, skipping..."
                                   : "Already translating, skipping..."));
  }
  return taken;
}

void TranslationController::Run::steps() {
  EngineLog& log = parts_.log;
  hide_popup();
  play_sound("start");
  set_status(TranslationStatus::Copying);
  const std::string before = read_clipboard();
  log_length("▶️ Clipboard BEFORE", before);

  log.log(line("▶️", "Step 0: Capture foreground HWND..."));
  std::string title;
  if (Result<Json> captured = call("capture_foreground_hwnd"); captured) {
    if (captured.value().is_string())
      title = captured.value().get<std::string>();
    log.log(line("✅", "Captured foreground: \"" + title + "\""));
  } else {
    log.warn(line("", "Could not capture foreground: " + captured.error()));
  }

  target_ = classify_target(title);
  browser_ = has_browser_flag(title);
  // Translate flows judge a terminal title only when replacing; enhance flows always do.
  const bool terminal_title = (spec_.enhance || !spec_.popup) && is_terminal_title(title);
  const bool judged = !spec_.popup && !title.empty() && !terminal_title;
  if (judged) {
    if (target_.type == TargetType::NonReplaceable) {
      refuse(title);
      return;
    }
    if (browser_)
      log.log(line(
          "", "Browser detected: " + title + " - will try replace with verification fallback"));
  }
  prepare_windows(judged && paste_is_checked());

  terminal_ = spec_.forced_terminal || terminal_title;
  if (terminal_) {
    log.log(line("", std::string("Terminal mode ENABLED (forced: ") +
                         bool_text(spec_.forced_terminal) +
                         ", detected: " + bool_text(terminal_title) + ")"));
    if (!spec_.enhance) {
      if (Result<Json> info = call("debug_terminal_info"); info) {
        const std::string text =
            info.value().is_string() ? info.value().get<std::string>() : info.value().dump();
        log.log(line("", "DEBUG TERMINAL:\n" + text));
      } else {
        log.warn(line("", "Debug info failed: " + info.error()));
      }
    }
  }

  const std::string text = capture(before);
  if (settings_.loadingEnabled)
    show_loading();
  check_text(title, text);
  const TranslationResult result = ask_client(text);
  output(text, result);
}

void TranslationController::Run::refuse(const std::string& title) {
  EngineLog& log = parts_.log;
  log.warn(line("⚠️", "Non-replaceable app detected: " + title));
  if (!spec_.enhance)
    log.warn(line("⚠️", "Reason: " + target_.reason));
  parts_.notifier.notify("Replace Mode Not Supported", target_.reason);
  if (!spec_.enhance)
    log.log(line("", "Switching to Popup mode..."));
  Run popup(c_, spec_.enhance ? Flow::enhancePopup : Flow::translatePopup, id_);
  popup.execute();
  // A popup flow that stopped before its guard step (its key vanished meanwhile) still leaves
  // this flow holding the guard, which must not stay taken.
  release_ = popup.release_ == Release::Keep ? Release::Guard : popup.release_;
  reset_due_ = popup.reset_due_;
}

std::string TranslationController::Run::capture(const std::string& before) {
  std::string text;
  if (terminal_) {
    parts_.log.log(line("▶️", "Step 0b: Trying Console API for terminal selection..."));
    if (Result<Json> read = call("get_terminal_selection"); read) {
      const std::string selection = read.value().is_string() ? read.value().get<std::string>() : "";
      if (!text::trim(selection).empty()) {
        log_length("✅ Console API SUCCESS", selection);
        text = selection;
        write_clipboard(text);
      }
    } else {
      parts_.log.warn(line("", "Console API failed (will try Ctrl+C): " + read.error()));
    }
  }
  if (!text.empty())
    return text;
  return terminal_ ? capture_in_terminal(before) : capture_by_copy(before);
}

std::string TranslationController::Run::capture_in_terminal(const std::string& before) {
  EngineLog& log = parts_.log;
  const auto copy_failed = [&](const std::string& message) {
    log.warn(line("", "Terminal WM_COMMAND failed: " + message + ", using clipboard directly"));
    return before;
  };
  log.log(line("▶️", "Step 1: Terminal mode - using WM_COMMAND copy..."));
  if (Result<Json> copied = call("simulate_terminal_copy"); !copied)
    return copy_failed(copied.error());
  log.log(line("✅", "Terminal WM_COMMAND copy sent OK"));
  log.log(line("", "Waiting 200ms for clipboard..."));
  const std::string text =
      clipboard_after(waits::kAfterTerminalCopy, "Step 2: Read clipboard...", "Clipboard AFTER");
  if (text != before)
    return text;
  log.warn(line("⚠️", "Clipboard unchanged - retrying WM_COMMAND copy..."));
  if (Result<Json> copied = call("simulate_terminal_copy"); !copied)
    return copy_failed(copied.error());
  return clipboard_after(waits::kAfterTerminalCopy, {}, "Retry result");
}

std::string TranslationController::Run::capture_by_copy(const std::string& before) {
  EngineLog& log = parts_.log;
  log.log(line("▶️", "Step 1: Simulate copy (Ctrl+C)..."));
  if (Result<Json> copied = call("simulate_copy"); !copied) {
    log.error(line("❌", "Copy FAILED: " + copied.error()));
    throw FlowFailure{"Copy failed: " + copied.error()};
  }
  log.log(line("✅", "Copy command sent OK"));
  log.log(line("", "Waiting 400ms for clipboard..."));
  std::string text =
      clipboard_after(waits::kAfterCopy, "Step 2: Read clipboard...", "Clipboard AFTER");
  if (text != before)
    return text;
  log.warn(line("⚠️", "Clipboard unchanged - retrying copy once..."));
  wait(waits::kBeforeCopyRetry);
  if (Result<Json> copied = call("simulate_copy"); !copied)
    throw FlowFailure{copied.error()};
  text = clipboard_after(waits::kAfterCopy, {}, "Retry result");
  if (text == before && !text::trim(text).empty())
    log.log(line("", "Clipboard still same - proceeding with existing text"));
  return text;
}

std::string TranslationController::Run::clipboard_after(Millis duration, std::string_view step,
                                                        std::string_view label) {
  wait(duration);
  if (!step.empty())
    parts_.log.log(line("▶️", step));
  std::string text = read_clipboard();
  log_length(label, text);
  return text;
}

void TranslationController::Run::check_text(const std::string& title, const std::string& text) {
  EngineLog& log = parts_.log;
  if (text::trim(text).empty()) {
    log.error(line("❌", "ERROR: Clipboard is empty! Nothing was copied."));
    const bool may_not_copy = !title.empty() && (target_.type == TargetType::NonReplaceable ||
                                                 target_.type == TargetType::BrowserReadonly);
    std::string body = "Please select some text before pressing the shortcut.";
    if (may_not_copy) {
      body = std::string(
                 "Text selection not detected. This app may not support copy. Try using Popup mode "
                 "(") +
             (spec_.enhance ? "Ctrl+Alt+Shift+E" : "Ctrl+Alt+P") + ").";
    }
    parts_.notifier.notify("No Text Detected", body);
    throw FlowFailure{"No text selected"};
  }
  const std::size_t length = text::utf16_length(text);
  if (length > kMaxTextUnits) {
    const std::string n = std::to_string(length);
    log.error(line("❌", "ERROR: Text too long! " + n + " > 5000"));
    parts_.notifier.notify("Text Too Long",
                           "Maximum 5000 characters. Your text has " + n + " characters.");
    throw FlowFailure{"Text too long (" + n + "/5000 chars)"};
  }
}

TranslationResult TranslationController::Run::ask_client(const std::string& text) {
  EngineLog& log = parts_.log;
  log.log(line("▶️", "Step 3: API call..."));
  set_status(TranslationStatus::Translating);
  const std::string api_key = current_api_key(settings_);
  const CustomServer custom = custom_server(settings_);
  if (spec_.enhance)
    log.log(line("", "Target language: " + settings_.targetLang));
  Result<TranslationResult> result =
      spec_.enhance
          ? parts_.client.enhanceText({text, settings_.targetLang, api_key, settings_.provider,
                                       settings_.model, handle_, custom})
          : parts_.client.translateText({text, settings_.sourceLang, settings_.targetLang, api_key,
                                         settings_.provider, settings_.model, handle_, custom});
  if (!result)
    throw FlowFailure{result.error()};
  log_length("✅ API Result", result.value().translatedText);
  return std::move(result).value();
}

void TranslationController::Run::output(const std::string& text, const TranslationResult& result) {
  EngineLog& log = parts_.log;
  const std::string& translated = result.translatedText;
  std::string source = "auto";
  if (spec_.enhance) {
    if (text::trim(translated) == text::trim(text)) {
      log.warn(line("⚠️", "Text unchanged after enhancement"));
      parts_.notifier.notify("No Changes", "Text is already well-written. No enhancement needed.");
    }
  } else {
    source = result.detectedLang.value_or(settings_.sourceLang);
    if (source == settings_.targetLang || (source == "auto" && translated == text)) {
      log.warn(line("⚠️", "Same language detected: " + source + " → " + settings_.targetLang));
      parts_.notifier.notify("Already in Target Language",
                             "Text is already in " + upper_ascii(settings_.targetLang) +
                                 ". No translation needed, or change target language in Settings.");
    }
  }
  const Translation translation{text, translated, source, settings_.targetLang};
  own([&](Runtime& runtime) { runtime.currentTranslation = translation; });
  payload_ = {{"original", translation.original},
              {"translated", translation.translated},
              {"sourceLang", translation.sourceLang},
              {"targetLang", translation.targetLang}};

  log.log(line("▶️", spec_.enhance ? "Step 4: Write enhanced text to clipboard..."
                                       : "Step 4: Write translated text to clipboard..."));
  write_clipboard(translated);
  log.log(line("✅", spec_.enhance ? "Clipboard updated with enhanced text"
                                  : "Clipboard updated with translation"));

  if (!spec_.popup) {
    output_replace(text, translated);
    return;
  }
  log.log(line("▶️", "Step 5: Showing popup window..."));
  if (spec_.enhance) {
    if (Result<void> shown = deliver_popup(); !shown)
      log.error(line("❌", "Could not show popup: " + shown.error()));
    log.log(line("✅", "Popup shown"));
    finish_with_reset();
    play_sound("success");
    return;
  }
  set_status(TranslationStatus::Done);
  send_loading_status("done");
  if (Result<void> shown = deliver_popup(); !shown)
    throw FlowFailure{shown.error()};
  log.log(line("✅", "====== POPUP SUCCESS ======"));
  play_sound("success");
  release_ = Release::Guard;
}

void TranslationController::Run::output_replace(const std::string& text,
                                                const std::string& result) {
  EngineLog& log = parts_.log;
  if (terminal_) {
    replace_in_terminal();
  } else {
    log.log(line("▶️", "Step 5: Simulate paste (Ctrl+V)..."));
    set_status(TranslationStatus::Pasting);
    Result<PasteOutcome> pasted = paste_and_check(text, result);
    if (!pasted) {
      log.error(line("❌", "Paste FAILED: " + pasted.error()));
      throw FlowFailure{"Paste failed: " + pasted.error()};
    }
    if (pasted.value() == PasteOutcome::FellBack) {
      // The result is in the popup instead: the flow has ended, without the success sound and
      // without holding the guard any longer.
      set_status(TranslationStatus::Done);
      send_loading_status("done");
      release_ = Release::Guard;
      return;
    }
  }
  log.log(line("✅", "====== REPLACE SUCCESS ======"));
  finish_with_reset();
  if (!spec_.enhance)
    log.log(line("✅", "====== POPUP SUCCESS ======"));
  play_sound("success");
}

void TranslationController::Run::replace_in_terminal() {
  EngineLog& log = parts_.log;
  if (spec_.enhance) {
    log.log(line("▶️", "Step 5: Terminal mode - Ctrl+A then paste..."));
    if (settings_.loadingEnabled)
      hide_loading();
    set_status(TranslationStatus::Pasting);
  } else {
    log.log(line("▶️", "Step 5: Terminal mode - Escape + Ctrl+V..."));
    set_status(TranslationStatus::Pasting);
    if (settings_.loadingEnabled) {
      log.log(line("", "Hiding loading before terminal replace..."));
      hide_loading();
    }
  }
  // The terminal takes the keys only once the loading window has given the focus back and the
  // result is on the clipboard.
  settle_effects();
  wait(waits::kBeforePaste);
  if (Result<Json> replaced = call("simulate_terminal_replace"); !replaced) {
    log.error(line("❌", "Terminal replace FAILED: " + replaced.error()));
    throw FlowFailure{"Terminal replace failed: " + replaced.error()};
  }
  log.log(line("✅", "Terminal replace OK"));
}

Result<TranslationController::Run::PasteOutcome> TranslationController::Run::paste_and_check(
    const std::string& text, const std::string& result) {
  EngineLog& log = parts_.log;
  wait(waits::kBeforePaste);
  // The result is on the clipboard by now; the paste must not come before it.
  settle_effects();
  if (Result<Json> pasted = call("simulate_paste"); !pasted)
    return fail(pasted.error());
  log.log(line("✅", "Paste OK"));
  if (!paste_is_checked()) {
    if (browser_)
      log.log(line("", "Editable browser field - skipping verification"));
    return PasteOutcome::Pasted;
  }
  log.log(line("", "Verifying paste (may lose selection)..."));
  wait(waits::kPasteCheckAfterPaste);
  if (Result<Json> copied = call("simulate_copy"); !copied)
    return fail(copied.error());
  wait(waits::kPasteCheckAfterCopy);
  if (read_clipboard() != text) {
    log.log(line("", "Paste verification OK"));
    return PasteOutcome::Pasted;
  }
  log.warn(line("", "Paste FAILED - got original text, showing popup"));
  write_clipboard(result);
  if (Result<void> shown = deliver_popup(); !shown)
    return Error{shown.error()};
  log.log(line("✅", "Fallback to popup"));
  return PasteOutcome::FellBack;
}

Result<void> TranslationController::Run::deliver_popup() {
  // Kept before the window shows, so a popup page made meanwhile starts with this result.
  parts_.views.deliver_result(payload_);
  // The popup hidden or prepared earlier in the flow first.
  settle_effects();
  if (Result<Json> shown = call("show_popup"); !shown)
    return fail(shown.error());
  popup_shown_ = true;
  // The popup's view may not listen yet when it has just been created: say it twice.
  wait(waits::kPopupFirstDelivery);
  if (Result<void> sent = parts_.shell.emit("translation-result", payload_); !sent)
    return sent;
  wait(waits::kPopupSecondDelivery);
  return parts_.shell.emit("translation-result", payload_);
}

void TranslationController::Run::finish_with_reset() {
  set_status(TranslationStatus::Done);
  send_loading_status("done");
  release_ = Release::DelayedReset;
  reset_due_ = parts_.clock.now() + waits::kResetAfterSuccess;
}

void TranslationController::Run::release() {
  const auto reset = [](Runtime& runtime) {
    runtime.isTranslating = false;
    runtime.isEnhancing = false;
    runtime.translationStatus = TranslationStatus::Idle;
    runtime.error.reset();
  };
  switch (release_) {
    case Release::Keep:
      return;
    case Release::Guard:
      own([](Runtime& runtime) { runtime.isTranslating = false; });
      return;
    case Release::Reset:
      own(reset);
      return;
    case Release::DelayedReset:
      break;
  }
  TranslationController& controller = c_;
  const std::uint64_t id = id_;
  const Millis now = parts_.clock.now();
  const Millis delay = reset_due_ > now ? reset_due_ - now : Millis(0);
  parts_.scheduler.run_after(delay, [&controller, id, reset] {
    controller.parts_.state.update([&](State& state) {
      if (controller.owner_ == id)
        reset(state.runtime);
    });
  });
}

void TranslationController::Run::failure_path(const std::string& message) {
  EngineLog& log = parts_.log;
  if (text::contains(message, "cancelled") || text::contains(message, "Cancelled") ||
      handle_->cancelled()) {
    log.warn(line("⚠️", "====== CANCELLED BY USER ======"));
    own([](Runtime& runtime) {
      runtime.error = "Cancelled";
      runtime.translationStatus = TranslationStatus::Error;
    });
  } else {
    log.error(line("❌", "====== FAILED ======"));
    log.error(line("❌", "Error: " + message));
    own([&](Runtime& runtime) {
      runtime.error = message;
      runtime.translationStatus = TranslationStatus::Error;
    });
    send_loading_status("error");
    parts_.notifier.notify(spec_.enhance ? "Enhance Failed" : "Translation Failed",
                           text::cut_utf16_units(message, kFailureBodyUnits));
    play_sound("error");
  }
  release_ = Release::Reset;
}

void TranslationController::Run::end_phase() {
  // Only this flow's own handle is cleared: a newer flow's stays.
  parts_.state.update([&](State& state) {
    if (state.runtime.abortController == handle_)
      state.runtime.abortController = nullptr;
  });
  if (settings_.loadingEnabled)
    hide_loading();
  // A newer flow may have prepared the popup for itself meanwhile.
  if (popup_prepared_ && !popup_shown_ && owns()) {
    later([&parts = parts_, failed = line("", "Could not release the popup: ")] {
      if (Result<void> released = parts.shell.release_window(host::kPopupLabel); !released)
        parts.log.warn(failed + released.error());
    });
  }
}

Result<Json> TranslationController::Run::call(std::string_view command, Json args) {
  return call_command(parts_, command, args);
}

std::string TranslationController::Run::read_clipboard() {
  Result<std::string> text = parts_.clipboard.read_text();
  if (!text) {
    parts_.log.error("Failed to read clipboard: " + text.error());
    return {};
  }
  return std::move(text).value();
}

void TranslationController::Run::write_clipboard(const std::string& text) {
  later([&parts = parts_, text] {
    if (Result<void> written = parts.clipboard.write_text(text); !written)
      parts.log.error("Failed to write clipboard: " + written.error());
  });
}

void TranslationController::Run::play_sound(const char* sound_type) {
  if (!settings_.soundEnabled)
    return;
  if (Result<Json> played = call("play_sound", {{"soundType", sound_type}}); !played)
    parts_.log.warn(line("", "Could not play sound: " + played.error()));
}

void TranslationController::Run::later(std::function<void()> operation) {
  parts_.effects.post(std::move(operation));
}

void TranslationController::Run::settle_effects() {
  drain(parts_.effects);
}

void TranslationController::Run::hide_popup() {
  // The popup of an earlier flow is not wanted now; whether it hides makes no difference.
  later([&parts = parts_] { (void)call_command(parts, "hide_popup"); });
}

void TranslationController::Run::show_loading() {
  std::lock_guard lock(c_.loading_mutex_);
  if (!owns())
    return;
  later([&parts = parts_, shown = loading_shown_, failed = line("", "Could not show loading: ")] {
    if (Result<Json> showing =
            call_command(parts, "show_loading", {{"x", nullptr}, {"y", nullptr}});
        !showing) {
      parts.log.warn(failed + showing.error());
      return;
    }
    *shown = true;
  });
  // Lets the loading view name what runs ("Enhancing" or "Translating").
  send_loading_status("loading");
}

void TranslationController::Run::prepare_windows(bool checked_replace) {
  // Late enough that making the pages competes with none of the steps before the copy, which
  // waits for the shortcut's keys to be released meanwhile.
  if (settings_.loadingEnabled)
    prepare_loading();
  if (spec_.popup || checked_replace)
    prepare_popup();
}

void TranslationController::Run::prepare_loading() {
  std::lock_guard lock(c_.loading_mutex_);
  if (!owns())
    return;
  later([&parts = parts_, failed = line("", "Could not prepare loading: ")] {
    // The controller shows the loading window centred.
    if (Result<void> ready = parts.shell.prepare_window(host::loading_window_spec(std::nullopt));
        !ready) {
      parts.log.warn(failed + ready.error());
    }
  });
}

void TranslationController::Run::prepare_popup() {
  if (popup_prepared_)
    return;
  popup_prepared_ = true;
  later([&parts = parts_, failed = line("", "Could not prepare the popup: ")] {
    if (Result<void> ready = parts.shell.prepare_window(host::popup_window_spec()); !ready)
      parts.log.warn(failed + ready.error());
  });
}

void TranslationController::Run::hide_loading() {
  std::lock_guard lock(c_.loading_mutex_);
  if (!owns())
    return;
  later([&parts = parts_, shown = loading_shown_, failed = line("", "Could not hide loading: ")] {
    *shown = false;
    if (Result<Json> hidden = call_command(parts, "hide_loading"); !hidden)
      parts.log.warn(failed + hidden.error());
  });
}

void TranslationController::Run::send_loading_status(const char* status) {
  const Json payload{{"status", status}, {"isEnhancing", spec_.enhance}};
  later([&parts = parts_, shown = loading_shown_, payload,
         failed = line("", "Could not send loading status: ")] {
    if (!*shown)
      return;
    if (Result<void> sent = parts.shell.emit("loading-status", payload); !sent)
      parts.log.warn(failed + sent.error());
  });
}

bool TranslationController::Run::paste_is_checked() const {
  return target_.type == TargetType::MessagingApp ||
         (target_.type == TargetType::BrowserReadonly && browser_);
}

void TranslationController::Run::wait(Millis duration) {
  if (!parts_.clock.sleep_for(duration, *handle_))
    cancelled();
}

void TranslationController::Run::cancelled() const {
  throw FlowFailure{spec_.enhance ? "Enhancement cancelled" : "Translation cancelled"};
}

void TranslationController::Run::own(const std::function<void(Runtime&)>& change) {
  parts_.state.update([&](State& state) {
    if (owns())
      change(state.runtime);
  });
}

void TranslationController::Run::set_status(TranslationStatus status) {
  own([status](Runtime& runtime) { runtime.translationStatus = status; });
}

}  // namespace tarnwick::engine
