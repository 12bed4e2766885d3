#include "keyboard/paste_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_fixture.h"

namespace tarnwick::keyboard {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

class PasteCommandsTest : public GestureTest {
 protected:
  // The gesture of the case, the type logged, and the log lines of its gesture before the last
  // line.
  void expect_paste(std::string_view command, const GestureCase& c, const std::string& type_line,
                    const std::string& last_line) {
    SCOPED_TRACE(c.saved);
    expect_gesture(command, c);
    const Lines lines = log.lines();
    EXPECT_THAT(lines, Contains(type_line + c.type));
    ASSERT_GT(lines.size(), c.gesture_lines.size());
    const Lines tail(lines.end() - static_cast<std::ptrdiff_t>(c.gesture_lines.size()) - 1,
                     lines.end());
    Lines expected_tail = c.gesture_lines;
    expected_tail.push_back(last_line);
    EXPECT_EQ(tail, expected_tail);
  }
};

TEST_F(PasteCommandsTest, SimulatePasteSendsCtrlShiftVOnlyToWindowsTerminal) {
  const Lines standard = {"[simulate_paste] Using standard Ctrl+V..."};
  const GestureCase cases[] = {
      {"VSCode", kEditor, join({modifier_release(100), ctrl_chord(150, "v", 30)}), 240, standard},
      {"WindowsTerminal",
       kTerminal,
       join({modifier_release(100), ctrl_shift_chord(150, "v", 30)}),
       240,
       {"[simulate_paste] Windows Terminal: Using Ctrl+Shift+V..."}},
      {"LegacyConsole", kConsole, join({modifier_release(100), ctrl_chord(150, "v", 30)}), 240,
       standard},
      {"Unknown", kNotepad, join({modifier_release(100), ctrl_chord(150, "v", 30)}), 240, standard},
      {"Unknown", 0, join({modifier_release(100), ctrl_chord(150, "v", 30)}), 240, standard},
  };
  for (const GestureCase& c : cases)
    expect_paste("simulate_paste", c, "[simulate_paste] Terminal type: ", "[simulate_paste] Done");
}

TEST_F(PasteCommandsTest, SimulatePasteLogsEveryStep) {
  save(kTerminal);
  ASSERT_TRUE(call("simulate_paste").ok());
  EXPECT_EQ(
      log.lines(),
      (Lines{"[simulate_paste] Windows: Starting with HWND restore...",
             "[detect_terminal_type] Title: 'windows powershell', Process: 'windowsterminal.exe'",
             "[detect_terminal_type] Detected: WindowsTerminal",
             "[simulate_paste] Terminal type: WindowsTerminal",
             "[simulate_paste] Restoring foreground window...",
             "[restore_foreground_window] Threads: current=1, foreground=7, target=7",
             "[restore_foreground_window] Success: HWND 12",
             "[simulate_paste] Foreground window restored",
             "[simulate_paste] Releasing all modifier keys first...",
             "[simulate_paste] Windows Terminal: Using Ctrl+Shift+V...", "[simulate_paste] Done"}));

  begin();
  save(0);
  ASSERT_TRUE(call("simulate_paste").ok());
  EXPECT_EQ(log.lines(),
            (Lines{"[simulate_paste] Windows: Starting with HWND restore...",
                   "[simulate_paste] Terminal type: Unknown",
                   "[simulate_paste] Restoring foreground window...",
                   "[simulate_paste] Could not restore foreground (No saved HWND), proceeding "
                   "anyway",
                   "[simulate_paste] Releasing all modifier keys first...",
                   "[simulate_paste] Using standard Ctrl+V...", "[simulate_paste] Done"}));
}

TEST_F(PasteCommandsTest, TerminalReplaceClearsAClassicConsoleWithCtrlCBeforePasting) {
  const Lines clear_then_paste = {"[terminal_replace] Legacy/Unknown: Ctrl+C + Ctrl+V",
                                  "[terminal_replace] Sending Ctrl+C...",
                                  "[terminal_replace] Sending Ctrl+V..."};
  const Timeline console_records = join({ctrl_chord(250, "c", 50), ctrl_chord(600, "v", 50)});
  const GestureCase cases[] = {
      {"VSCode", kEditor, ctrl_chord(250, "v", 30), 340, {"[terminal_replace] VSCode: Ctrl+V"}},
      {"WindowsTerminal",
       kTerminal,
       ctrl_shift_chord(250, "v", 30),
       340,
       {"[terminal_replace] WindowsTerminal: Ctrl+Shift+V"}},
      {"LegacyConsole", kConsole, console_records, 750, clear_then_paste},
      {"Unknown", kNotepad, console_records, 750, clear_then_paste},
      {"Unknown", 0, console_records, 750, clear_then_paste},
  };
  for (const GestureCase& c : cases)
    expect_paste("simulate_terminal_replace", c,
                 "[terminal_replace] Type: ", "[terminal_replace] === DONE ===");
}

TEST_F(PasteCommandsTest, TerminalReplaceLogsEveryStep) {
  save(kEditor);
  ASSERT_TRUE(call("simulate_terminal_replace").ok());
  EXPECT_EQ(log.lines(),
            (Lines{"[terminal_replace] === START ===",
                   "[detect_terminal_type] Title: 'main.rs - project - visual studio code', "
                   "Process: 'code.exe'",
                   "[detect_terminal_type] Detected: VSCode", "[terminal_replace] Type: VSCode",
                   "[terminal_replace] Restoring focus...",
                   "[restore_foreground_window] Threads: current=1, foreground=7, target=7",
                   "[restore_foreground_window] Success: HWND 11", "[terminal_replace] Focus OK",
                   "[terminal_replace] VSCode: Ctrl+V", "[terminal_replace] === DONE ==="}));

  begin();
  save(0);
  ASSERT_TRUE(call("simulate_terminal_replace").ok());
  EXPECT_EQ(log.lines(),
            (Lines{"[terminal_replace] === START ===", "[terminal_replace] Type: Unknown",
                   "[terminal_replace] Restoring focus...",
                   "[terminal_replace] Focus failed: No saved HWND",
                   "[terminal_replace] Legacy/Unknown: Ctrl+C + Ctrl+V",
                   "[terminal_replace] Sending Ctrl+C...", "[terminal_replace] Sending Ctrl+V...",
                   "[terminal_replace] === DONE ==="}));
}

TEST_F(PasteCommandsTest, PasteCommandsFailOnAnUnusableSavedWindowRecord) {
  target.SAVED_HWND.poison();
  for (const char* command : {"simulate_paste", "simulate_terminal_replace"}) {
    SCOPED_TRACE(command);
    const Result<Json> answer = call(command);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
  }
  EXPECT_THAT(injected(), IsEmpty());
  EXPECT_THAT(clock.sleeps(), IsEmpty());
}

}  // namespace
}  // namespace tarnwick::keyboard
