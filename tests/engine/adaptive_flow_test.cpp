#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/controller.h"
#include "flow_fixture.h"

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;
using testing::answering;
using ::testing::Contains;
using testing::FlowTest;
using testing::selecting;

// The replace flow with adaptive timing on virtual time: the user lets go of the shortcut's keys
// 37 ms after the press, Notepad stays in front (focused at once, then the 20 ms settle), and
// each wait ends when the fake desktop reports its event, or at its bound when none comes.
class AdaptiveFlowTest : public FlowTest {
 protected:
  void SetUp() override {
    state.setText(&Settings::timing, "adaptive");
    program.provider.script({answering("Halo dunia")});
    program.recorder.set_listener(
        [this](const Json& effect) { timeline.emplace_back(clock.now(), effect); });
  }

  void TearDown() override { program.recorder.set_listener(nullptr); }

  // The times of the effects that hold every member of `wanted`, in order, counted from
  // `origin`.
  std::vector<Millis> times_of(const Json& wanted, Millis origin = Millis{0}) const {
    std::vector<Millis> times;
    for (const auto& [time, effect] : timeline) {
      bool all = true;
      for (const auto& [key, value] : wanted.items())
        all = all && effect.contains(key) && effect[key] == value;
      if (all)
        times.push_back(time - origin);
    }
    return times;
  }

  std::vector<std::pair<Millis, Json>> timeline;
};

struct ReplaceCase {
  const char* name;
  std::string selection;
  int copy_delay;             // how long after the c key the editor fills the clipboard
  std::vector<Millis> reads;  // the clipboard's reads: the before-text, then after each copy
  std::optional<Millis> request;
  std::optional<Millis> paste;
  std::vector<std::string> lines;
};

TEST_F(AdaptiveFlowTest, EachWaitEndsAtItsEventAndAtItsBoundWhenNoneComes) {
  const ReplaceCase cases[] = {
      // The chord from 57 ms (37 + the settle), its c key at 87 ms filling the clipboard: read
      // at once when the copy command ends at 147 ms, the paste's chord from 167 ms.
      {"an editor that copies at once",
       "Hello world",
       0,
       {0ms, 147ms},
       147ms,
       197ms,
       {"[simulate_copy] Shortcut keys released after 37 ms",
        "[simulate_copy] Window focused after 0 ms", "[Translate] Clipboard changed after 0 ms",
        "[simulate_paste] Window focused after 0 ms"}},
      // An editor that fills the clipboard 250 ms after the c key (337 ms): the command's own
      // 100 ms end at 247 ms, the flow's wait 90 ms later, well within its 400.
      {"an editor that updates its clipboard late",
       "Hello world",
       250,
       {0ms, 337ms},
       337ms,
       387ms,
       {"[Translate] Clipboard changed after 90 ms"}},
      // Nothing selected: both copies run to their bounds (the command's 100, the flow's 400),
      // with the pause before the retry between them, and the flow ends with no text.
      {"nothing copied",
       "",
       0,
       {0ms, 647ms, 1357ms},
       std::nullopt,
       std::nullopt,
       {"[Translate] Clipboard not changed after 400 ms",
        "⚠️ [Translate] Clipboard unchanged - retrying copy once...",
        "[simulate_copy] Shortcut keys released after 0 ms"}},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    timeline.clear();
    program.out.clear();
    program.clipboard.set_text("");
    const Millis start = clock.now();
    fake::FakeTextApps::App app = selecting(c.selection);
    app.copy_delay = Millis(c.copy_delay);
    program.target(100, "Untitled - Notepad", app);
    program.desktop.hold_user_keys(37ms);
    program.engine.controller.run(Flow::translate);

    const auto first = [&](const Json& wanted) -> std::optional<Millis> {
      const std::vector<Millis> times = times_of(wanted, start);
      return times.empty() ? std::nullopt : std::optional(times.front());
    };
    EXPECT_EQ(times_of({{"clipboard", "read"}}, start), c.reads);
    EXPECT_EQ(first({{"http", "request"}}), c.request);
    EXPECT_EQ(first({{"app", "paste"}}), c.paste);
    for (const std::string& line : c.lines)
      EXPECT_THAT(program.out.lines(), Contains(line));
    // Let the guard go for the next case.
    flows.advance(2000ms);
  }
}

// The fixed pace, chosen in the settings, keeps every wait whatever the desktop reports.
TEST_F(AdaptiveFlowTest, TheFixedSettingKeepsTheWholeOldTimeline) {
  state.setText(&Settings::timing, "fixed");
  program.target(100, "Untitled - Notepad", selecting("Hello world"));
  program.engine.controller.run(Flow::translate);
  EXPECT_EQ(times_of({{"clipboard", "read"}}), (std::vector<Millis>{0ms, 990ms}));
  EXPECT_EQ(times_of({{"app", "paste"}}), std::vector<Millis>{1320ms});
}

// The popup's two deliveries: at the fixed pace 300 ms after the show and 200 ms later, for a page
// that was not listening yet; adaptive at once, since the page reads the result kept for it.
TEST_F(AdaptiveFlowTest, ThePopupsDeliveriesWaitOnlyAtTheFixedPace) {
  const struct {
    const char* timing;
    std::vector<Millis> after_show;
  } cases[] = {{"fixed", {300ms, 500ms}}, {"adaptive", {0ms, 0ms}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timing);
    timeline.clear();
    state.setText(&Settings::timing, c.timing);
    program.provider.script({answering("Halo dunia")});
    program.target(100, "Untitled - Notepad", selecting("Hello world"));
    program.engine.controller.run(Flow::translatePopup);
    const std::vector<Millis> shown = times_of({{"shell", "show_window"}, {"label", "popup"}});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(times_of({{"shell", "emit"}, {"event", "translation-result"}}, shown.front()),
              c.after_show);
    EXPECT_THAT(program.out.lines(), Contains("✅ [Translate] ====== POPUP SUCCESS ======"));
    flows.advance(2000ms);
  }
}

// The other two clipboard waits: the terminal copy's (200 ms fixed) and the paste check's copy
// (300 ms fixed) end too once the clipboard has changed, `copy_delay` after the copy key.
TEST_F(AdaptiveFlowTest, TheTerminalCopyAndThePasteChecksCopyEndWhenTheClipboardChanges) {
  struct Case {
    const char* name;
    const char* title;
    const char* process;
    bool console;
    bool takes_paste;
    int copy_delay;
    std::vector<Millis> reads;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a console whose selection cannot be read: the terminal copy",
       "Windows PowerShell",
       "powershell.exe",
       true,
       true,
       60,
       // The right click at 70 ms, the console's copy landing at 130 ms and read then, not after
       // the click's 150 ms settle; the second read is the result's write confirmed.
       {0ms, 130ms, 130ms},
       {"[Translate] Clipboard changed after 0 ms"}},
      {"a messaging app: the paste check's copy",
       "Chat - Telegram",
       "telegram.exe",
       false,
       false,
       60,
       // The paste is ignored; the check's c key at 670 ms, the copy landing at 730 ms and read
       // then, not at the check's bound, which shows the paste did not land.
       {0ms, 110ms, 730ms},
       {"✅ [Translate] Fallback to popup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timeline.clear();
    program.out.clear();
    program.clipboard.set_text("");
    program.provider.script({answering("Halo dunia")});
    const Millis start = clock.now();
    fake::FakeTextApps::App app = selecting("Get-Date", c.takes_paste, c.console);
    app.copy_delay = Millis(c.copy_delay);
    program.target(100, c.title, app, c.process);
    if (c.console) {
      testing::console_with_selection(program);
      program.console.set_function_missing(keyboard::ConsoleFunction::ReadConsoleOutputCharacterW,
                                           true);
    }
    program.engine.controller.run(Flow::translate);
    EXPECT_EQ(times_of({{"clipboard", "read"}}, start), c.reads);
    for (const std::string& line : c.lines)
      EXPECT_THAT(program.out.lines(), Contains(line));
    flows.advance(2000ms);
  }
}

}  // namespace
}  // namespace tarnwick::engine
