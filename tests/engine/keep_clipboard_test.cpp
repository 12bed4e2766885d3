// The user's clipboard across each way a flow can end: saved before the copy, put back at the
// flow's end (1000 ms after its last paste), the flow's own writes marked; on virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/controller.h"
#include "flow_fixture.h"

// Each case names only what it cares about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;
using testing::answering;
using testing::FakeProgram;
using testing::refusing;
using testing::selecting;

// The user's clipboard: a text beside an image, and a format no save can keep.
host::ClipboardContents users_clipboard() {
  host::ClipboardContents contents;
  contents.items = {{fake::FakeClipboard::kTextFormat, "Notizen vom Montag", "", 8},
                    {"PNG", "\x89PNG picture", "", 8}};
  contents.left_out = {"CF_BITMAP"};
  return contents;
}

struct Ending {
  std::string name;
  Flow flow = Flow::translate;
  std::string title = "Untitled - Notepad";
  fake::FakeTextApps::App app = selecting("Hello world");
  std::function<void(FakeProgram&)> prepare;
  // When the clipboard is put back, on the flow's virtual time.
  Millis restored_at;
  std::vector<std::string> lines;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

const std::vector<Ending>& endings() {
  static const std::vector<Ending> all = {
      {.name = "a replace: 1000 ms after the paste's keys",
       .restored_at = 2380ms,
       .lines = {"✅ [Translate] ====== REPLACE SUCCESS ======", "✅ [Translate] Clipboard restored",
                 "⚠️ [Translate] Clipboard restored without: CF_BITMAP"}},
      {.name = "the popup: at the flow's end, nothing was pasted",
       .flow = Flow::translatePopup,
       .restored_at = 1490ms,
       .lines = {"✅ [Translate] ====== POPUP SUCCESS ======", "✅ [Translate] Clipboard restored"}},
      {.name = "a failed request: at the end, over the copied selection",
       .prepare = [](FakeProgram& p) { p.provider.script({refusing(401, "bad key")}); },
       .restored_at = 990ms,
       .lines = {"❌ [Translate] ====== FAILED ======", "✅ [Translate] Clipboard restored"}},
      {.name = "a cancellation during the request: at once",
       .prepare =
           [](FakeProgram& p) {
             fake::ProviderAnswer slow = answering("Halo dunia");
             slow.during = [&p] { p.engine.state.cancelTranslation(); };
             p.provider.script({slow});
           },
       .restored_at = 990ms,
       .lines = {"⚠️ [Translate] ====== CANCELLED BY USER ======",
                 "✅ [Translate] Clipboard restored"}},
      {.name = "nothing selected: the user's own text is translated and stays",
       .app = selecting(""),
       .restored_at = 3470ms,
       .lines = {"[Translate] Clipboard still same - proceeding with existing text",
                 "✅ [Translate] Clipboard restored"}},
      {.name = "a paste check that falls back to the popup: at the end, long after the paste",
       .title = "News article - Google Chrome",
       .app = selecting("Hello world", false),
       .restored_at = 3170ms,
       .lines = {"✅ [Translate] Fallback to popup", "✅ [Translate] Clipboard restored"}},
      {.name = "a console read and a terminal replace: 1000 ms after the replace",
       .flow = Flow::translateTerminal,
       .title = "Windows PowerShell",
       .app = selecting("", true, true),
       .prepare = testing::console_with_selection,
       .restored_at = 2000ms,
       .lines = {"✅ [Translate] Terminal replace OK", "✅ [Translate] Clipboard restored"}},
  };
  return all;
}

class KeepClipboardTest : public testing::FlowTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(KeepClipboardTest, PutsTheUsersClipboardBackWhenTheFlowEnds) {
  const Ending& ending = GetParam();
  program.target(100, ending.title, ending.app);
  program.provider.script({answering("Halo dunia")});
  program.clipboard.set_contents(users_clipboard());
  if (ending.prepare)
    ending.prepare(program);
  std::vector<std::pair<Millis, Json>> timeline;
  program.recorder.set_listener([&](const Json& effect) {
    if (effect.contains("clipboard") && effect["clipboard"] != "read")
      timeline.emplace_back(clock.now(), effect);
  });

  program.engine.controller.run(ending.flow);
  flows.advance(3000ms);
  program.recorder.set_listener(nullptr);

  // Saved once before the copy; every write of the flow's marked; put back once, at its time.
  ASSERT_FALSE(timeline.empty());
  EXPECT_EQ(
      timeline.front(),
      (std::pair<Millis, Json>{
          0ms, {{"clipboard", "save"}, {"formats", {"text", "PNG"}}, {"leftOut", {"CF_BITMAP"}}}}));
  EXPECT_EQ(timeline.back(),
            (std::pair<Millis, Json>{ending.restored_at,
                                     {{"clipboard", "restore"}, {"formats", {"text", "PNG"}}}}));
  for (std::size_t i = 1; i + 1 < timeline.size(); ++i) {
    EXPECT_EQ(timeline[i].second["clipboard"], "write");
    EXPECT_EQ(timeline[i].second.value("marked", false), true) << timeline[i].second.dump();
  }
  EXPECT_EQ(program.clipboard.contents().items, users_clipboard().items);
  EXPECT_TRUE(program.logged_in_order(ending.lines))
      << ::testing::PrintToString(program.out.lines());
}

INSTANTIATE_TEST_SUITE_P(Endings, KeepClipboardTest, ::testing::ValuesIn(endings()),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return "ending_" + std::to_string(info.index);
                         });

class KeptClipboardTest : public testing::FlowTest {
 protected:
  void SetUp() override {
    program.target(100, "Untitled - Notepad", selecting("Hello world"));
    program.provider.script({answering("Halo dunia"), answering("Halo lagi")});
    program.clipboard.set_contents(users_clipboard());
  }

  std::vector<Json> clipboard_effects() const {
    std::vector<Json> effects;
    for (const Json& effect : program.recorder.effects()) {
      if (effect.contains("clipboard") && effect["clipboard"] != "read")
        effects.push_back(effect);
    }
    return effects;
  }
};

TEST_F(KeptClipboardTest, SwitchedOffTheFlowLeavesItsResultThereUnmarked) {
  state.setFlag(&Settings::keepClipboard, false);
  program.engine.controller.run(Flow::translate);
  flows.advance(3000ms);
  EXPECT_EQ(clipboard_effects(),
            (std::vector<Json>{{{"clipboard", "write"}, {"text", "Halo dunia"}}}));
  EXPECT_EQ(program.clipboard.text(), "Halo dunia");
  EXPECT_FALSE(program.clipboard.marked());
}

TEST_F(KeptClipboardTest, WhatCannotBeKeptOrPutBackIsSaidOnceAndTheFlowGoesOn) {
  struct Case {
    const char* label;
    const char* failing;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"the save fails: the flow goes on and leaves its result",
       "save",
       "Halo dunia",
       {"⚠️ [Translate] Could not keep the clipboard: the clipboard is busy",
        "✅ [Translate] ====== REPLACE SUCCESS ======"}},
      {"the restore fails",
       "restore",
       "Halo dunia",
       {"✅ [Translate] ====== REPLACE SUCCESS ======",
        "❌ [Translate] Could not restore the clipboard: the clipboard is busy"}},
      {"one format is refused",
       "put_back:PNG",
       "Notizen vom Montag",
       {"✅ [Translate] Clipboard restored",
        "⚠️ [Translate] Clipboard restored without: CF_BITMAP, PNG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    program.out.clear();
    program.clipboard.set_contents(users_clipboard());
    program.clipboard.failures().set(c.failing, "the clipboard is busy");
    program.provider.script({answering("Halo dunia")});
    program.apps.set_app(100, selecting("Hello world"));
    program.engine.controller.run(Flow::translate);
    flows.advance(3000ms);
    program.clipboard.failures().clear(c.failing);
    EXPECT_EQ(program.clipboard.text(), c.text);
    EXPECT_EQ(program.apps.app(100)->pasted, "Halo dunia");
    EXPECT_TRUE(program.logged_in_order(c.lines)) << ::testing::PrintToString(program.out.lines());
    int said = 0;
    for (const std::string& line : program.out.lines())
      said += line.find("Clipboard restored without") != std::string::npos;
    EXPECT_LE(said, 1);
  }
}

// A cancellation frees the guard before the cancelled flow has ended: a flow started then finds
// the cancelled one's copy on the clipboard, and must put back the user's content, not that.
TEST_F(KeptClipboardTest, AFlowStartedWhileACancelledOneEndsPutsBackTheUsersContent) {
  program.engine.shortcuts.start();
  fake::ProviderAnswer interrupted = answering("Halo dunia");
  interrupted.during = [&] {
    state.cancelTranslation();
    program.apps.set_app(100, selecting("Good morning"));
    program.shortcuts.press("CommandOrControl+Alt+T");
  };
  program.provider.script({interrupted, answering("Selamat pagi")});
  program.shortcuts.press("CommandOrControl+Alt+T");
  flows.advance(3000ms);

  const std::vector<Json> effects = clipboard_effects();
  ASSERT_FALSE(effects.empty());
  EXPECT_EQ(effects.front()["clipboard"], "save");
  EXPECT_EQ(std::count_if(effects.begin(), effects.end(),
                          [](const Json& e) { return e["clipboard"] == "save"; }),
            1);
  EXPECT_EQ(std::count_if(effects.begin(), effects.end(),
                          [](const Json& e) { return e["clipboard"] == "restore"; }),
            1);
  EXPECT_EQ(program.apps.app(100)->pasted, "Selamat pagi");
  EXPECT_EQ(program.clipboard.contents().items, users_clipboard().items);
}

// The user's own "Copy Result" in the popup is what the user asked for: nothing is put back over
// it, and it carries no mark.
TEST_F(KeptClipboardTest, TheUsersOwnCopyIsNotRestoredOver) {
  program.apps.set_app(100, selecting("Hello world", false));
  program.provider.script({answering("Halo dunia")});
  program.engine.controller.run(Flow::translate);
  // What the command of the popup's button does, while the put-back is still to come.
  ASSERT_TRUE(program.clipboard.write_text("Halo dunia").ok());
  program.engine.controller.user_copied();
  flows.advance(3000ms);
  EXPECT_EQ(program.clipboard.text(), "Halo dunia");
  EXPECT_FALSE(program.clipboard.marked());
}

}  // namespace
}  // namespace tarnwick::engine

#pragma GCC diagnostic pop
