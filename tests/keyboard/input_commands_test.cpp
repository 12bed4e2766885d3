#include "keyboard/input_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/executor.h"
#include "host/capabilities.h"
#include "input_fixture.h"
#include "keyboard/app_tracker.h"

namespace tarnwick::keyboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

// The commands as the views reach them: by name, with a JSON object of arguments.
class InputCommandsTest : public InputTest {
 protected:
  InputCommandsTest() { register_input_commands(dispatcher, context); }

  Result<Json> call(std::string_view name, const Json& args = Json::object()) {
    std::optional<Result<Json>> answer;
    dispatcher.call(host::program_caller(), name, args,
                    [&](Result<Json> result) { answer = std::move(result); });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(fail("no answer"));
  }

  // Puts a window in front and lets the tracker see it.
  void track(Hwnd window, const std::string& title) {
    desktop.add_window(window, title, 7);
    desktop.set_foreground(window);
    AppTracker(context).poll_once();
    log.clear();
  }

  Hwnd saved() { return target.SAVED_HWND.get().value(); }
  std::optional<std::string> app() { return target.LAST_ACTIVE_APP.get().value(); }

  InlineExecutor executor;
  host::Dispatcher dispatcher{executor, host::default_capability()};
};

void expect_error(const Result<Json>& answer, const std::string& text) {
  ASSERT_FALSE(answer.ok()) << answer.value();
  EXPECT_EQ(answer.error(), text);
}

TEST_F(InputCommandsTest, RegistersTheElevenCommands) {
  EXPECT_THAT(dispatcher.names(),
              IsSupersetOf({"get_target_app", "save_active_app", "capture_foreground_hwnd",
                            "debug_terminal_info", "simulate_copy", "simulate_terminal_copy",
                            "capture_and_copy", "simulate_copy_direct", "simulate_paste",
                            "simulate_terminal_replace", "get_terminal_selection"}));
  // Arguments are ignored; a gesture answers null.
  track(101, "Inbox - Outlook");
  EXPECT_EQ(call("simulate_copy_direct", {{"unknown", 1}}).value(), Json(nullptr));
}

TEST_F(InputCommandsTest, SaveActiveAppAnswersTheTrackedNameSilently) {
  expect_error(call("save_active_app"), "No app tracked yet - please click on another app first");
  track(101, "Inbox - Outlook");
  EXPECT_EQ(call("save_active_app").value(), "Inbox - Outlook");
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_EQ(saved(), 101);
}

TEST_F(InputCommandsTest, GetTargetAppReturnsTheCachedNameWithoutPowerShell) {
  track(101, "Inbox - Outlook");
  EXPECT_EQ(call("get_target_app").value(), "Inbox - Outlook");
  EXPECT_THAT(log.lines(),
              ElementsAre("[get_target_app] Called",
                          "[get_target_app] Windows cached LAST_ACTIVE_APP: Some(\"Inbox - "
                          "Outlook\")",
                          "[get_target_app] Returning cached app: 'Inbox - Outlook'"));
  EXPECT_THAT(processes.runs(), IsEmpty());
}

TEST_F(InputCommandsTest, GetTargetAppDetectsOnceThenAnswersFromTheRecord) {
  processes.set_result("powershell", host::ProcessOutput{0, "tarnwick\r\nnotepad\r\n", ""});
  EXPECT_EQ(call("get_target_app").value(), "notepad");
  EXPECT_THAT(log.lines(),
              ElementsAre("[get_target_app] Called",
                          "[get_target_app] Windows cached LAST_ACTIVE_APP: None",
                          "[get_target_app] No cached app, trying fallback detection...",
                          "[get_target_app] Fallback detected: 'notepad'",
                          "[get_target_app] Fallback stored and returning: 'notepad'"));
  const host::ProcessSpec expected_run{
      "powershell",
      {"-NoProfile", "-Command",
       "(Get-Process -Id (Get-CimInstance Win32_Process | Where-Object { $_.ProcessId -eq "
       "[System.Diagnostics.Process]::GetCurrentProcess().Id }).ParentProcessId -EA "
       "0).ProcessName; (Get-Process | Where-Object { $_.MainWindowHandle -ne 0 } | "
       "Sort-Object -Property CPU -Descending | Select-Object -First 1).ProcessName"},
      true};
  EXPECT_THAT(processes.runs(), ElementsAre(expected_run));
  EXPECT_EQ(app(), "notepad");
  EXPECT_EQ(saved(), 0);

  EXPECT_EQ(call("get_target_app").value(), "notepad");
  EXPECT_EQ(processes.runs().size(), 1u);
}

struct DetectionCase {
  const char* label;
  Result<host::ProcessOutput> run;
  std::string error;
};

TEST_F(InputCommandsTest, GetTargetAppPassesEveryDetectionFailureOn) {
  const std::string long_error =
      "Get-Process : Zugriff verweigert f\xC3\xBCr den Prozess mit der Kennung 4242 \xFF.";
  const DetectionCase cases[] = {
      {"cannot start", fail("No such file or directory"), "Failed: No such file or directory"},
      {"error exit, first 50 characters, invalid bytes replaced",
       host::ProcessOutput{1, "notepad\n", long_error},
       "PS error: Get-Process : Zugriff verweigert f\u00FCr den Prozess m"},
      {"error exit, short text", host::ProcessOutput{-1, "", "bad\xFF"}, "PS error: bad\uFFFD"},
      {"no output", host::ProcessOutput{0, "", ""}, "Empty detection result"},
      {"blank lines only", host::ProcessOutput{0, " \r\n\t\n\u3000\r\n", ""},
       "Empty detection result"},
      {"only this program's own name", host::ProcessOutput{0, "Tarnwick\r\n\r\n", ""},
       "Could not detect foreground app"},
      {"a transient window", host::ProcessOutput{0, "tarnwick\nDevTools\n", ""},
       "Could not detect foreground app"},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    processes.set_result("powershell", c.run);
    expect_error(call("get_target_app"), c.error);
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "[get_target_app] No cached app, trying fallback detection...");
    // A failed detection logs nothing more; a rejected name is logged and refused.
    if (c.error == "Could not detect foreground app") {
      EXPECT_EQ(lines.back(), "[get_target_app] Fallback rejected (is our app)");
      EXPECT_EQ(lines.size(), 5u);
    } else {
      EXPECT_EQ(lines.size(), 3u);
    }
    EXPECT_EQ(app(), std::nullopt);
  }
}

TEST_F(InputCommandsTest, GetTargetAppUsesAReplacementDetector) {
  int detections = 0;
  context.detect_foreground = [&](host::ProcessRunner&) -> Result<std::string> {
    ++detections;
    return std::string("gedit");
  };
  EXPECT_EQ(call("get_target_app").value(), "gedit");
  EXPECT_EQ(detections, 1);
  EXPECT_THAT(processes.runs(), IsEmpty());
}

TEST_F(InputCommandsTest, CaptureUsesTheForeignWindowInFrontAndRemembersIt) {
  track(101, "Inbox - Outlook");
  desktop.add_window(202, "Report.docx - Word", 8);
  desktop.set_foreground(202);
  EXPECT_EQ(call("capture_foreground_hwnd").value(), "Report.docx - Word");
  EXPECT_THAT(
      log.lines(),
      ElementsAre("[capture_foreground_hwnd] === DEBUG STATE ===",
                  "[capture_foreground_hwnd] Current foreground HWND: 202 title: 'Report.docx - "
                  "Word'",
                  "[capture_foreground_hwnd] Saved HWND: 101 app: 'Inbox - Outlook'",
                  "[capture_foreground_hwnd] is_our_app('Report.docx - Word') = false",
                  "[capture_foreground_hwnd] RESULT: Using CURRENT foreground 'Report.docx - "
                  "Word'"));
  EXPECT_EQ(saved(), 202);
  EXPECT_EQ(app(), "Report.docx - Word");
}

TEST_F(InputCommandsTest, CaptureWithOurWindowInFrontAnswersTheSavedName) {
  desktop.add_window(1, "Translation", 2);
  desktop.set_foreground(1);
  expect_error(call("capture_foreground_hwnd"), "No previous app saved");

  track(101, "Inbox - Outlook");
  desktop.set_foreground(1);
  EXPECT_EQ(call("capture_foreground_hwnd").value(), "Inbox - Outlook");
  EXPECT_THAT(
      log.lines(),
      ElementsAre("[capture_foreground_hwnd] === DEBUG STATE ===",
                  "[capture_foreground_hwnd] Current foreground HWND: 1 title: 'Translation'",
                  "[capture_foreground_hwnd] Saved HWND: 101 app: 'Inbox - Outlook'",
                  "[capture_foreground_hwnd] is_our_app('Translation') = true",
                  "[capture_foreground_hwnd] RESULT: Current is our app, returning SAVED 'Inbox - "
                  "Outlook'"));
  EXPECT_EQ(saved(), 101);
  EXPECT_EQ(app(), "Inbox - Outlook");
}

TEST_F(InputCommandsTest, CaptureWithNothingInFrontAnswersTheSavedName) {
  expect_error(call("capture_foreground_hwnd"), "No foreground window and no saved app");
  EXPECT_THAT(log.lines(),
              ElementsAre("[capture_foreground_hwnd] === DEBUG STATE ===",
                          "[capture_foreground_hwnd] Current foreground HWND: 0 title: ''",
                          "[capture_foreground_hwnd] Saved HWND: 0 app: ''",
                          "[capture_foreground_hwnd] is_our_app('') = true",
                          "[capture_foreground_hwnd] ERROR: No foreground window, returning "
                          "saved: ''"));

  track(101, "Inbox - Outlook");
  desktop.set_foreground(0);
  EXPECT_EQ(call("capture_foreground_hwnd").value(), "Inbox - Outlook");
  EXPECT_EQ(log.lines().back(),
            "[capture_foreground_hwnd] ERROR: No foreground window, returning saved: 'Inbox - "
            "Outlook'");
}

TEST_F(InputCommandsTest, CaptureTreatsUnusableRecordsAsEmpty) {
  track(101, "Inbox - Outlook");
  target.SAVED_HWND.poison();
  desktop.add_window(202, "Report.docx - Word", 8);
  desktop.set_foreground(202);
  EXPECT_EQ(call("capture_foreground_hwnd").value(), "Report.docx - Word");
  EXPECT_EQ(log.lines().at(2), "[capture_foreground_hwnd] Saved HWND: 0 app: 'Inbox - Outlook'");
  EXPECT_EQ(app(), "Report.docx - Word");

  target.LAST_ACTIVE_APP.poison();
  desktop.add_window(1, "Tarnwick", 2);
  desktop.set_foreground(1);
  expect_error(call("capture_foreground_hwnd"), "No previous app saved");
}

TEST_F(InputCommandsTest, NameCommandsFailOnAnUnusableNameRecord) {
  processes.set_result("powershell", host::ProcessOutput{0, "notepad\n", ""});
  target.LAST_ACTIVE_APP.poison();
  expect_error(call("get_target_app"), kPoisoned);
  expect_error(call("save_active_app"), kPoisoned);
  EXPECT_THAT(processes.runs(), IsEmpty());
  EXPECT_THAT(log.lines(), ElementsAre("[get_target_app] Called"));
}

}  // namespace
}  // namespace tarnwick::keyboard
