// What the user sees and gets from each flow, situation by situation: the whole program on fakes
// and virtual time, the real host and input commands included.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/controller.h"
#include "flow_fixture.h"
#include "keyboard/input_record.h"

// Each situation names only what it cares about; GCC 12 warns about every member a designated
// initializer leaves to its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;
using host::Notification;
using testing::answering;
using testing::console_with_selection;
using testing::FakeProgram;
using testing::refusing;
using testing::selecting;

const std::string kPdfReason =
    "PDF reader - text cannot be replaced. Use Popup mode (Ctrl+Alt+P) instead.";
const std::string kInputBlocked = keyboard::kInputBlocked;

Notification note(const std::string& title, const std::string& body) {
  return {"Tarnwick: " + title, body};
}

std::string repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += unit;
  return text;
}

struct Situation {
  std::string name;
  Flow flow = Flow::translate;
  // The user's action an action's flow runs.
  std::string action;
  std::string title = "Untitled - Notepad";
  fake::FakeTextApps::App app = selecting("Hello world");
  std::string process = "notepad.exe";
  std::function<void(FakeProgram&)> prepare;
  std::vector<Notification> notifications;
  std::vector<std::string> sounds = {"start", "success"};
  // What replaced the selection; none: nothing was pasted.
  std::optional<std::string> pasted;
  // How often "translation-result" went to the popup.
  std::size_t deliveries = 0;
  // Whether the next press waits for the delayed return to idle.
  bool holds_guard = true;
  // Lines that appear in this order, and beginnings of lines that never appear.
  std::vector<std::string> lines;
  std::vector<std::string> absent;
  // The state's error once the flow has ended and 2000 ms have passed.
  std::optional<std::string> error;
};

void PrintTo(const Situation& situation, std::ostream* out) {
  *out << situation.name;
}

const std::vector<Situation>& situations() {
  static const std::vector<Situation> all = {
      {.name = "ordinary editor: the selection is replaced",
       .pasted = "Halo dunia",
       .lines = {"✅ [Translate] Paste OK", "✅ [Translate] ====== REPLACE SUCCESS ======",
                 "✅ [Translate] ====== POPUP SUCCESS ======"},
       .absent = {"[Translate] Verifying paste", "[Translate] Browser detected"}},
      {.name = "PDF reader: replace refused, the popup flow runs (start sound twice)",
       .title = "Report.pdf - Adobe Acrobat Reader",
       .app = selecting("Hello world", false),
       .process = "AcroRd32.exe",
       .notifications = {note("Replace Mode Not Supported", kPdfReason)},
       .sounds = {"start", "start", "success"},
       .deliveries = 2,
       .holds_guard = false,
       .lines =
           {"⚠️ [Translate] Non-replaceable app detected: Report.pdf - Adobe Acrobat Reader",
            "⚠️ [Translate] Reason: " + kPdfReason, "[Translate] Switching to Popup mode...",
            "🚀 [Translate] ====== START ======", "[Translate] Platform: Windows | Mode: popup",
            "✅ [Translate] ====== POPUP SUCCESS ======"},
       .absent = {"[simulate_paste]"}},
      {.name = "PowerShell: the console read is enough, then a terminal replace",
       .title = "Windows PowerShell",
       .app = selecting("", true, true),
       .process = "powershell.exe",
       .prepare = console_with_selection,
       .pasted = "Halo dunia",
       .lines = {"[Translate] Terminal mode ENABLED (forced: false, detected: true)",
                 "▶️ [Translate] Step 0b: Trying Console API for terminal selection...",
                 "[Translate] ✅ Console API SUCCESS: 8 chars",
                 "▶️ [Translate] Step 5: Terminal mode - Escape + Ctrl+V...",
                 "[Translate] Hiding loading before terminal replace...",
                 "✅ [Translate] Terminal replace OK"},
       .absent = {"▶️ [Translate] Step 1", "[simulate_paste]"}},
      {.name = "PowerShell: its selection cannot be read, so the terminal copy right-clicks it",
       .title = "Windows PowerShell",
       .app = selecting("Get-Date", true, true),
       .process = "powershell.exe",
       .prepare =
           [](FakeProgram& p) {
             console_with_selection(p);
             p.console.set_function_missing(keyboard::ConsoleFunction::ReadConsoleOutputCharacterW,
                                            true);
           },
       .pasted = "Halo dunia",
       .lines = {"[Translate] Console API failed (will try Ctrl+C): Could not get terminal "
                 "selection via Console API",
                 "▶️ [Translate] Step 1: Terminal mode - using WM_COMMAND copy...",
                 "✅ [Translate] Terminal WM_COMMAND copy sent OK",
                 "[Translate] Waiting 200ms for clipboard...",
                 "[Translate] Clipboard AFTER: 8 chars", "✅ [Translate] Terminal replace OK"}},
      {.name = "PowerShell with the popup shortcut: an ordinary copy, then the popup",
       .flow = Flow::translatePopup,
       .title = "Windows PowerShell",
       .app = selecting("Get-Date", true, true),
       .process = "powershell.exe",
       .prepare = console_with_selection,
       .deliveries = 2,
       .holds_guard = false,
       .lines = {"▶️ [Translate] Step 1: Simulate copy (Ctrl+C)...",
                 "[Translate] Clipboard AFTER: 8 chars",
                 "▶️ [Translate] Step 5: Showing popup window..."},
       .absent = {"[Translate] Terminal mode ENABLED", "[get_terminal_selection]"}},
      {.name = "Windows Terminal with the terminal shortcut",
       .flow = Flow::translateTerminal,
       .title = "Windows PowerShell",
       .app = selecting("Get-Date", true, true),
       .process = "WindowsTerminal.exe",
       .pasted = "Halo dunia",
       .lines = {"[Translate] Terminal mode ENABLED (forced: true, detected: true)",
                 "[terminal_copy] WindowsTerminal: Ctrl+Shift+C",
                 "[terminal_replace] WindowsTerminal: Ctrl+Shift+V"}},
      {.name = "the terminal shortcut in an editor: no right click, which could paste there",
       .flow = Flow::translateTerminal,
       .notifications = {note("No Text Detected",
                              "Please select some text before pressing the shortcut."),
                         note("Translation Failed", "No text selected")},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"[Translate] Terminal mode ENABLED (forced: true, detected: false)",
                 "[try_get_terminal_selection] Not a terminal window: 'Untitled - Notepad'",
                 "[terminal_copy] Legacy/Unknown: Right-Click copy",
                 "[terminal_copy] No right click: the console's selection cannot be read "
                 "(AttachConsole failed with error code 6)",
                 "[Translate] Terminal WM_COMMAND failed: No right click: the console's selection "
                 "cannot be read (AttachConsole failed with error code 6), and a right click there "
                 "would paste the clipboard, using clipboard directly"}},
      {.name = "editable browser page: pasted without a check",
       .title = "Inbox - Gmail - Google Chrome",
       .process = "chrome.exe",
       .pasted = "Halo dunia",
       .lines = {"[Translate] Browser detected: Inbox - Gmail - Google Chrome - will try replace "
                 "with verification fallback",
                 "[Translate] Editable browser field - skipping verification"},
       .absent = {"[Translate] Verifying paste"}},
      {.name = "read-only browser page: the check copies the original, so the popup",
       .title = "News article - Google Chrome",
       .app = selecting("Hello world", false),
       .process = "chrome.exe",
       .sounds = {"start"},
       .deliveries = 2,
       .holds_guard = false,
       .lines = {"[Translate] Verifying paste (may lose selection)...",
                 "[Translate] Paste FAILED - got original text, showing popup",
                 "✅ [Translate] Fallback to popup"},
       .absent = {"✅ [Translate] ====== REPLACE SUCCESS", "✅ [Translate] ====== POPUP SUCCESS"}},
      {.name = "read-only browser page where the paste landed",
       .title = "News article - Google Chrome",
       .process = "chrome.exe",
       .pasted = "Halo dunia",
       .lines = {"[Translate] Verifying paste (may lose selection)...",
                 "[Translate] Paste verification OK",
                 "✅ [Translate] ====== REPLACE SUCCESS ======"}},
      {.name = "nothing selected, older text on the clipboard: the older text is translated",
       .app = selecting(""),
       .prepare = [](FakeProgram& p) { p.clipboard.set_text("Older text"); },
       .pasted = "Halo dunia",
       .lines = {"[Translate] ▶️ Clipboard BEFORE: 10 chars",
                 "⚠️ [Translate] Clipboard unchanged - retrying copy once...",
                 "[Translate] Retry result: 10 chars",
                 "[Translate] Clipboard still same - proceeding with existing text"}},
      {.name = "nothing selected and an empty clipboard",
       .app = selecting(""),
       .notifications = {note("No Text Detected",
                              "Please select some text before pressing the shortcut."),
                         note("Translation Failed", "No text selected")},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"[Translate] Retry result: (empty)",
                 "❌ [Translate] ERROR: Clipboard is empty! Nothing was copied.",
                 "❌ [Translate] ====== FAILED ======", "❌ [Translate] Error: No text selected"},
       .absent = {"[Translate] Clipboard still same", "▶️ [Translate] Step 3"}},
      {.name = "nothing copied from a read-only browser page suggests the popup",
       .title = "News article - Google Chrome",
       .app = selecting(""),
       .process = "chrome.exe",
       .notifications = {note("No Text Detected",
                              "Text selection not detected. This app may not support copy. Try "
                              "using Popup mode (Ctrl+Alt+P)."),
                         note("Translation Failed", "No text selected")},
       .sounds = {"start", "error"},
       .holds_guard = false},
      {.name = "5001 UTF-16 code units are refused",
       .app = selecting(repeat("😀", 2500) + "a"),
       .notifications = {note("Text Too Long",
                              "Maximum 5000 characters. Your text has 5001 characters."),
                         note("Translation Failed", "Text too long (5001/5000 chars)")},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"❌ [Translate] ERROR: Text too long! 5001 > 5000"}},
      {.name = "5000 UTF-16 code units are translated",
       .app = selecting(repeat("😀", 2500)),
       .pasted = "Halo dunia",
       .lines = {"[Translate] Clipboard AFTER: 5000 chars"}},
      {.name = "source equals target: noticed, then translated all the same",
       .prepare = [](FakeProgram& p) { p.engine.state.setText(&Settings::sourceLang, "en"); },
       .notifications = {note("Already in Target Language",
                              "Text is already in EN. No translation needed, or change target "
                              "language in Settings.")},
       .pasted = "Halo dunia",
       .lines = {"⚠️ [Translate] Same language detected: en → en"}},
      {.name = "an automatic source whose result is the text itself",
       .prepare = [](FakeProgram& p) { p.provider.script({answering("Hello world")}); },
       .notifications = {note("Already in Target Language",
                              "Text is already in EN. No translation needed, or change target "
                              "language in Settings.")},
       .pasted = "Hello world",
       .lines = {"⚠️ [Translate] Same language detected: auto → en"}},
      {.name = "no API key: nothing visible happens",
       .prepare = [](FakeProgram& p) { p.engine.state.setProvider("openai"); },
       .sounds = {},
       .holds_guard = false,
       .lines = {"[Translate] Provider: openai | ServerOnly: false",
                 "❌ [Translate] ERROR: No API key!"},
       .absent = {"▶️ [Translate] Step 0", "[capture_foreground_hwnd]"}},
      {.name = "the built-in service needs no key",
       .prepare = [](FakeProgram& p) { p.engine.state.setProvider("server"); },
       .notifications = {note("Translation Failed",
                              "Translation server unavailable. Please try "
                              "again or use your own API key.")},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"[Translate] Provider: server | ServerOnly: true",
                 "▶️ [Translate] Step 3: API call..."}},
      {.name = "the built-in service at the address the settings name",
       .prepare =
           [](FakeProgram& p) {
             p.engine.state.setProvider("server");
             p.engine.state.setText(&Settings::serviceBaseUrl, "http://127.0.0.1:8787");
           },
       .pasted = "Halo dunia",
       .lines = {"[Translate] Provider: server | ServerOnly: true",
                 "[Server] Translation successful via fake"}},
      {.name = "sounds switched off",
       .prepare = [](FakeProgram& p) { p.engine.state.setFlag(&Settings::soundEnabled, false); },
       .sounds = {},
       .pasted = "Halo dunia"},
      {.name = "the provider refuses the key",
       .prepare = [](FakeProgram& p) { p.provider.script({refusing(401, "bad key")}); },
       .notifications = {note("Translation Failed", "Invalid API key")},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"❌ [Translate] ====== FAILED ======", "❌ [Translate] Error: Invalid API key"}},
      {.name = "a service's answer that speaks of cancelling is its failure, not the user's stop",
       .prepare =
           [](FakeProgram& p) { p.provider.script({refusing(400, "Request cancelled upstream")}); },
       .notifications = {note("Translation Failed", "API error: 400 Request cancelled upstream")},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"❌ [Translate] ====== FAILED ======",
                 "❌ [Translate] Error: API error: 400 Request cancelled upstream"},
       .absent = {"⚠️ [Translate] ====== CANCELLED BY USER"}},
      {.name = "a failure message is cut at 100 code units, never inside a character",
       .prepare =
           [](FakeProgram& p) {
             p.provider.script({refusing(400, std::string(84, 'x') + "😀 and more")});
           },
       .notifications = {note("Translation Failed", "API error: 400 " + std::string(84, 'x'))},
       .sounds = {"start", "error"},
       .holds_guard = false},
      {.name = "the copy keystroke is refused",
       .prepare =
           [](FakeProgram& p) {
             p.desktop.refuse_input(keyboard::CharacterKey{U'c', true});
           },
       .notifications = {note("Translation Failed",
                              ("Copy failed: " + kInputBlocked).substr(0, 100))},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"❌ [Translate] Copy FAILED: " + kInputBlocked,
                 "❌ [Translate] Error: Copy failed: " + kInputBlocked},
       .absent = {"▶️ [Translate] Step 3"}},
      {.name = "the paste keystroke is refused",
       .prepare =
           [](FakeProgram& p) {
             p.desktop.refuse_input(keyboard::CharacterKey{U'v', true});
           },
       .notifications = {note("Translation Failed",
                              ("Paste failed: " + kInputBlocked).substr(0, 100))},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"❌ [Translate] Paste FAILED: " + kInputBlocked}},
      {.name = "the terminal replace is refused",
       .flow = Flow::translateTerminal,
       .title = "Windows PowerShell",
       .app = selecting("", true, true),
       .process = "powershell.exe",
       .prepare =
           [](FakeProgram& p) {
             console_with_selection(p);
             p.desktop.refuse_input(keyboard::CharacterKey{U'v', true});
           },
       .notifications = {note("Translation Failed",
                              ("Terminal replace failed: " + kInputBlocked).substr(0, 100))},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"❌ [Translate] Terminal replace FAILED: " + kInputBlocked}},
      {.name = "popup shortcut in an editor",
       .flow = Flow::translatePopup,
       .deliveries = 2,
       .holds_guard = false,
       .lines = {"[Translate] Platform: Windows | Mode: popup",
                 "▶️ [Translate] Step 5: Showing popup window...",
                 "✅ [Translate] ====== POPUP SUCCESS ======"},
       .absent = {"[simulate_paste]", "✅ [Translate] ====== REPLACE SUCCESS"}},
      {.name = "enhance in an editor",
       .flow = Flow::enhance,
       .pasted = "Halo dunia",
       .lines = {"🚀 [Enhance] ====== START ======", "▶️ [Enhance] Step 3: API call...",
                 "[Enhance] Target language: en",
                 "▶️ [Enhance] Step 4: Write enhanced text to clipboard...",
                 "✅ [Enhance] Clipboard updated with enhanced text",
                 "✅ [Enhance] ====== REPLACE SUCCESS ======"},
       .absent = {"✅ [Enhance] ====== POPUP SUCCESS", "[Translate]"}},
      {.name = "enhancement that changes nothing",
       .flow = Flow::enhance,
       .prepare = [](FakeProgram& p) { p.provider.script({answering("Hello world")}); },
       .notifications = {note("No Changes",
                              "Text is already well-written. No enhancement needed.")},
       .pasted = "Hello world",
       .lines = {"⚠️ [Enhance] Text unchanged after enhancement"}},
      {.name = "enhance in a PDF reader: only the refusal line, then the enhance popup",
       .flow = Flow::enhance,
       .title = "Report.pdf - Adobe Acrobat Reader",
       .process = "AcroRd32.exe",
       .notifications = {note("Replace Mode Not Supported", kPdfReason)},
       .sounds = {"start", "start", "success"},
       .deliveries = 2,
       .lines = {"⚠️ [Enhance] Non-replaceable app detected: Report.pdf - Adobe Acrobat Reader",
                 "[Enhance] Platform: Windows | Mode: popup", "✅ [Enhance] Popup shown"},
       .absent = {"⚠️ [Enhance] Reason", "[Enhance] Switching"}},
      {.name = "enhance popup in a terminal captures the terminal way",
       .flow = Flow::enhancePopup,
       .title = "Windows PowerShell",
       .app = selecting("", true, true),
       .process = "powershell.exe",
       .prepare = console_with_selection,
       .deliveries = 2,
       .lines = {"[Enhance] Terminal mode ENABLED (forced: false, detected: true)",
                 "[Enhance] ✅ Console API SUCCESS: 8 chars", "✅ [Enhance] Popup shown"},
       .absent = {"[Enhance] DEBUG TERMINAL", "[debug_terminal_info]", "✅ [Enhance] ====== POPUP"}},
      {.name = "enhance terminal",
       .flow = Flow::enhanceTerminal,
       .title = "Windows PowerShell",
       .app = selecting("", true, true),
       .process = "powershell.exe",
       .prepare = console_with_selection,
       .pasted = "Halo dunia",
       .lines = {"▶️ [Enhance] Step 5: Terminal mode - Ctrl+A then paste...",
                 "✅ [Enhance] Terminal replace OK", "✅ [Enhance] ====== REPLACE SUCCESS ======"},
       .absent = {"[Enhance] Hiding loading"}},
      {.name = "enhance nothing selected suggests the enhance popup",
       .flow = Flow::enhancePopup,
       .title = "Report.pdf - Adobe Acrobat Reader",
       .app = selecting(""),
       .process = "AcroRd32.exe",
       .notifications = {note("No Text Detected",
                              "Text selection not detected. This app may not support copy. Try "
                              "using Popup mode (Ctrl+Alt+Shift+E)."),
                         note("Enhance Failed", "No text selected")},
       .sounds = {"start", "error"},
       .holds_guard = false},
      {.name = "enhance failure",
       .flow = Flow::enhancePopup,
       .prepare = [](FakeProgram& p) { p.provider.script({refusing(401, "bad key")}); },
       .notifications = {note("Enhance Failed", "Invalid API key")},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"❌ [Enhance] ====== FAILED ======"}},
      {.name = "action: its result replaces the selection, its name the lines' tag",
       .flow = Flow::actionReplace,
       .action = "proofread",
       .pasted = "Halo dunia",
       .lines = {"🚀 [Proofread] ====== START ======", "▶️ [Proofread] Step 3: API call...",
                 "▶️ [Proofread] Step 4: Write the result to clipboard...",
                 "✅ [Proofread] Clipboard updated with the result", "✅ [Proofread] Paste OK",
                 "✅ [Proofread] ====== REPLACE SUCCESS ======"},
       .absent = {"[Translate]", "✅ [Proofread] ====== POPUP SUCCESS"}},
      {.name = "action: named in the interface language",
       .flow = Flow::actionReplace,
       .action = "proofread",
       .prepare = [](FakeProgram& p) { p.engine.state.setText(&Settings::uiLanguage, "id"); },
       .pasted = "Halo dunia",
       .lines = {"🚀 [Koreksi Ejaan] ====== START ======"}},
      {.name = "action: its result in the popup",
       .flow = Flow::actionPopup,
       .action = "explain",
       .deliveries = 2,
       .holds_guard = false,
       .lines = {"[Explain] Platform: Windows | Mode: popup",
                 "✅ [Explain] ====== POPUP SUCCESS ======"}},
      {.name = "action: a PDF reader refuses the replace, the popup shows the result",
       .flow = Flow::actionReplace,
       .action = "formal",
       .title = "Report.pdf - Adobe Acrobat Reader",
       .process = "AcroRd32.exe",
       .notifications = {note("Replace Mode Not Supported", kPdfReason)},
       .sounds = {"start", "start", "success"},
       .deliveries = 2,
       .holds_guard = false,
       .lines = {"⚠️ [Make it formal] Non-replaceable app detected: Report.pdf - Adobe Acrobat "
                 "Reader",
                 "[Make it formal] Platform: Windows | Mode: popup",
                 "✅ [Make it formal] ====== POPUP SUCCESS ======"}},
      {.name = "action: the built-in service cannot run it, and says so before any key",
       .flow = Flow::actionReplace,
       .action = "proofread",
       .prepare = [](FakeProgram& p) { p.engine.state.setProvider("server"); },
       .notifications = {note("Chat Provider Needed",
                              std::string("\"Proofread\": ") + kActionNeedsChatProvider)},
       .sounds = {},
       .holds_guard = false,
       .lines = {"❌ [Proofread] ERROR: The built-in service cannot run actions"},
       .absent = {"▶️ [Proofread]"},
       .error = kActionNeedsChatProvider},
      {.name = "action: a failure is titled by the action's name",
       .flow = Flow::actionPopup,
       .action = "shorter",
       .prepare = [](FakeProgram& p) { p.provider.script({refusing(401, "bad key")}); },
       .notifications = {note("Make it shorter Failed", "Invalid API key")},
       .sounds = {"start", "error"},
       .holds_guard = false,
       .lines = {"❌ [Make it shorter] ====== FAILED ======"}},
      {.name = "action: one the list no longer holds does nothing",
       .flow = Flow::actionReplace,
       .action = "gone",
       .sounds = {},
       .holds_guard = false,
       .lines = {"⚠️ [Action] No action \"gone\" any more; nothing to do"},
       .absent = {"🚀"}},
  };
  return all;
}

class FlowSituationTest : public testing::FlowTest,
                          public ::testing::WithParamInterface<Situation> {};

TEST_P(FlowSituationTest, GivesWhatTheUserExpects) {
  const Situation& situation = GetParam();
  program.target(100, situation.title, situation.app, situation.process);
  program.provider.script({answering("Halo dunia")});
  if (situation.prepare)
    situation.prepare(program);

  program.engine.controller.run(situation.flow, situation.action);

  EXPECT_EQ(program.notifications.sent(), situation.notifications);
  EXPECT_EQ(program.sounds(), situation.sounds);
  EXPECT_EQ(program.apps.app(100)->pasted, situation.pasted);
  EXPECT_EQ(program.events("translation-result").size(), situation.deliveries);
  EXPECT_TRUE(program.logged_in_order(situation.lines))
      << ::testing::PrintToString(program.out.lines());
  for (const std::string& beginning : situation.absent) {
    for (const std::string& line : program.out.lines())
      EXPECT_FALSE(line.starts_with(beginning)) << line;
  }

  // The next press is accepted at once, or 2000 ms after the output.
  EXPECT_EQ(state.runtime().isTranslating, situation.holds_guard);
  flows.advance(2000ms);
  const Runtime runtime = state.runtime();
  EXPECT_FALSE(runtime.isTranslating);
  EXPECT_EQ(runtime.abortController, nullptr);
  const bool refused_at_once = situation.name.starts_with("no API key");
  EXPECT_EQ(runtime.error,
            refused_at_once ? std::optional<std::string>("No API key") : situation.error);
}

INSTANTIATE_TEST_SUITE_P(Situations, FlowSituationTest, ::testing::ValuesIn(situations()),
                         [](const ::testing::TestParamInfo<Situation>& info) {
                           return "situation_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace tarnwick::engine

#pragma GCC diagnostic pop
