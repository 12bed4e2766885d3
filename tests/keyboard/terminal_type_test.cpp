/*
 * Checks how a window is classified as a terminal and what is reported about it. The title and
 * process name go through an ordered set of rules, and the first match gives both a type and the
 * copy and paste gestures, which are then turned into readable text. The tests cover the
 * classification with its log, the process name lookup, the rule set itself, and the debug report
 * that combines these results for the window in SAVED_HWND.
 */
#include "keyboard/terminal_type.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "input_fixture.h"

namespace tarnwick::keyboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct ClassificationCase {
  std::string title;
  std::string process;  // empty: the process cannot be read
  TerminalType type;
  const char* detected;  // the last log line after "Detected: "
};

class TerminalTypeTest : public InputTest {
 protected:
  static constexpr Hwnd kWindow = 40;
  static constexpr ProcessId kProcess = 400;

  // The handle is the same each time, so a later call replaces the title and process of the
  // earlier one and a test can loop over its cases.
  void add(const std::string& title, const std::string& process) {
    desktop.add_window(kWindow, title, 7);
    desktop.set_process(kWindow, kProcess, process);
  }
};

TEST_F(TerminalTypeTest, TheFirstRuleThatHoldsDecides) {
  // Names are lower-cased before matching, so Code.exe holds "code". An empty process leaves the
  // title to decide. A title that merely contains "terminal" counts only when no earlier rule
  // holds, and its log line marks it as a fallback.
  const ClassificationCase cases[] = {
      {"anything", "Code.exe", TerminalType::VSCode, "VSCode"},
      {"", "code-oss.exe", TerminalType::VSCode, "VSCode"},
      // "codium" holds no "code".
      {"", "vscodium.exe", TerminalType::Unknown, "Unknown"},
      {"main.rs - project - Visual Studio Code", "", TerminalType::VSCode, "VSCode"},
      {"notes.md - Code", "", TerminalType::VSCode, "VSCode"},
      // Rule 2 comes before rule 3: a PowerShell tab of Windows Terminal.
      {"Windows PowerShell", "WindowsTerminal.exe", TerminalType::WindowsTerminal,
       "WindowsTerminal"},
      {"Ubuntu", "wt.exe", TerminalType::WindowsTerminal, "WindowsTerminal"},
      {"Windows Terminal", "", TerminalType::WindowsTerminal, "WindowsTerminal"},
      {"Administrator: Windows PowerShell", "powershell.exe", TerminalType::LegacyConsole,
       "LegacyConsole"},
      {"C:\\Windows\\system32\\cmd.exe", "", TerminalType::LegacyConsole, "LegacyConsole"},
      {"Command Prompt", "", TerminalType::LegacyConsole, "LegacyConsole"},
      {"anything", "conhost.exe", TerminalType::LegacyConsole, "LegacyConsole"},
      {"PowerShell 7", "pwsh.exe", TerminalType::LegacyConsole, "LegacyConsole"},
      // "equals" is a whole-name comparison.
      {"Untitled", "mycmd.exe", TerminalType::Unknown, "Unknown"},
      {"Terminal settings", "settings.exe", TerminalType::WindowsTerminal,
       "WindowsTerminal (from title fallback)"},
      {"Untitled - Notepad", "notepad.exe", TerminalType::Unknown, "Unknown"},
      {"", "", TerminalType::Unknown, "Unknown"},
  };
  for (const ClassificationCase& c : cases) {
    SCOPED_TRACE(c.title + " / " + c.process);
    log.clear();
    add(c.title, c.process);
    EXPECT_EQ(detect_terminal_type(context, kWindow), c.type);
    EXPECT_EQ(log.lines().back(), std::string("[detect_terminal_type] Detected: ") + c.detected);
  }
}

TEST_F(TerminalTypeTest, LogsTheLowerCasedTitleAndProcessName) {
  add("\u00C9DITEUR \u2014 Windows PowerShell", "WindowsTerminal.exe");
  detect_terminal_type(context, kWindow);
  EXPECT_THAT(log.lines(),
              ElementsAre("[detect_terminal_type] Title: '\u00E9diteur \u2014 windows powershell', "
                          "Process: 'windowsterminal.exe'",
                          "[detect_terminal_type] Detected: WindowsTerminal"));
}

TEST_F(TerminalTypeTest, ProcessNameIsAbsentWhenItCannotBeRead) {
  desktop.add_window(kWindow, "x", 7);
  EXPECT_EQ(window_process_name(desktop, kWindow), std::nullopt);  // no process
  desktop.set_process(kWindow, kProcess, "");
  EXPECT_EQ(window_process_name(desktop, kWindow), std::nullopt);  // cannot be opened
  desktop.set_process(kWindow, kProcess, "Code.exe");
  // The name keeps its letter case here; the lower-cased form seen in the log belongs to the
  // classification.
  EXPECT_EQ(window_process_name(desktop, kWindow), "Code.exe");
}

TEST_F(TerminalTypeTest, MethodTextsNameTheTerminalGestures) {
  struct MethodCase {
    const char* title;  // lower case, as the rules see it
    TerminalType type;
    const char* name;
    bool terminal;
    const char* copy;
    const char* paste;
  };
  // The Windows rules' gestures, one window of each kind.
  const MethodCase cases[] = {
      {"x - visual studio code", TerminalType::VSCode, "VSCode", true, "Ctrl+C", "Ctrl+V"},
      {"windows terminal", TerminalType::WindowsTerminal, "WindowsTerminal", true, "Ctrl+Shift+C",
       "Ctrl+Shift+V"},
      {"command prompt", TerminalType::LegacyConsole, "LegacyConsole", true,
       "Right-Click (QuickEdit mode)", "Ctrl+C (clear) + Ctrl+V (paste)"},
      {"", TerminalType::Unknown, "Unknown", false, "Right-Click (QuickEdit mode)",
       "Ctrl+C (clear) + Ctrl+V (paste)"},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks the rule set directly, below the step that lower-cases the title, and with no process
    // name, so the title alone decides.
    const TerminalClass found = context.terminals.classify(c.title, "");
    EXPECT_EQ(found.type, c.type);
    EXPECT_STREQ(terminal_type_name(c.type), c.name);
    // Unknown is not a terminal, yet it still comes with gestures, the same as those of
    // LegacyConsole. Having gestures therefore does not show that a window is a terminal.
    EXPECT_EQ(is_terminal(c.type), c.terminal);
    EXPECT_STREQ(copy_method(found.gestures.terminal_copy), c.copy);
    EXPECT_STREQ(paste_method(found.gestures.terminal_replace), c.paste);
  }
}

TEST_F(TerminalTypeTest, DebugReportForASavedWindow) {
  add("Administrator: Command Prompt", "cmd.exe");
  // Another window is in front, to show that title, process and type come from the saved one. Its
  // handle 255 appears as 0xff, while the saved handle is written in decimal.
  desktop.add_window(255, "Inbox - Outlook", 8);
  desktop.set_foreground(255);
  (void)target.SAVED_HWND.set(kWindow);
  EXPECT_EQ(debug_terminal_info(context).value(),
            "=== DEBUG TERMINAL INFO ===\n"
            "Saved HWND: 40\n"
            "Current foreground HWND: 0xff\n"
            "Saved window title: 'Administrator: Command Prompt'\n"
            "Process name: 'cmd.exe'\n"
            "Terminal type: LegacyConsole\n"
            "Copy method: Right-Click (QuickEdit mode)\n"
            "Paste method: Ctrl+C (clear) + Ctrl+V (paste)\n"
            "=== END DEBUG ===");
  // Only the classification logs.
  EXPECT_THAT(log.lines(),
              ElementsAre("[detect_terminal_type] Title: 'administrator: command prompt', "
                          "Process: 'cmd.exe'",
                          "[detect_terminal_type] Detected: LegacyConsole"));
}

TEST_F(TerminalTypeTest, DebugReportNamesAnUnreadableProcessUnknown) {
  desktop.add_window(kWindow, "Report.docx - Word", 7);
  // With no readable title and no process set, the rules have nothing to match. The report is
  // still written, with an empty title and a placeholder for the process.
  desktop.set_title_unreadable(kWindow, true);
  (void)target.SAVED_HWND.set(kWindow);
  const std::string report = debug_terminal_info(context).value();
  EXPECT_NE(report.find("Current foreground HWND: 0x0\n"), std::string::npos);
  EXPECT_NE(report.find("\nSaved window title: ''\nProcess name: 'unknown'\n"
                        "Terminal type: Unknown\n"),
            std::string::npos);
}

TEST_F(TerminalTypeTest, DebugReportWithoutASavedWindow) {
  // With 0 as the saved handle the report ends before any classification, which is also why
  // nothing is logged.
  EXPECT_EQ(debug_terminal_info(context).value(),
            "=== DEBUG TERMINAL INFO ===\n"
            "Saved HWND: 0\n"
            "Current foreground HWND: 0x0\n"
            "No saved HWND - cannot detect terminal type\n"
            "=== END DEBUG ===");
  EXPECT_THAT(log.lines(), IsEmpty());

  // A poisoned lock comes back as an error here and is not taken for a missing handle, unlike in
  // get_terminal_selection.
  target.SAVED_HWND.poison();
  EXPECT_EQ(debug_terminal_info(context).error(), "poisoned lock: another task failed inside");
}

TEST(HexHandleTest, WritesTheHandlesBitsInLowerCase) {
  EXPECT_EQ(hex_handle(0), "0x0");
  EXPECT_EQ(hex_handle(0x1A2B3C), "0x1a2b3c");
  // A negative handle is written as its two's complement bits, without a sign. The digits follow
  // the size of Hwnd: 8 bytes give sixteen f's, 4 bytes give eight.
  EXPECT_EQ(hex_handle(-1), sizeof(Hwnd) == 8 ? "0xffffffffffffffff" : "0xffffffff");
}

}  // namespace
}  // namespace tarnwick::keyboard
