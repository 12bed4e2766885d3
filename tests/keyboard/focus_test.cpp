#include "keyboard/focus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_fixture.h"

namespace tarnwick::keyboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Json attach(ThreadId from, ThreadId to, bool attaching, bool ok = true) {
  return {{"desktop", "attach_thread_input"},
          {"from", from},
          {"to", to},
          {"attach", attaching},
          {"ok", ok}};
}
Json to_front(Hwnd window, bool ok) {
  return {{"desktop", "set_foreground_window"}, {"hwnd", window}, {"ok", ok}};
}

// The desktop effects without their times.
std::vector<Json> untimed(std::vector<Json> effects) {
  for (Json& effect : effects)
    effect.erase("at");
  return effects;
}

class RestoreTest : public InputTest {
 protected:
  // Saved window 50 on thread 5, window 60 in front on thread 6; this command runs on thread 1.
  RestoreTest() {
    desktop.add_window(50, "Report.docx - Word", 5);
    desktop.add_window(60, "Inbox - Outlook", 6);
    desktop.set_foreground(60);
    desktop.set_current_thread(1);
    (void)target.SAVED_HWND.set(50);
  }
  Result<void> restore() { return restore_foreground_window(context); }
};

TEST_F(RestoreTest, NothingSavedOrUnusableRecordFailsWithoutTouchingWindows) {
  (void)target.SAVED_HWND.set(0);
  const Result<void> nothing = restore();
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "No saved HWND");

  target.SAVED_HWND.poison();
  const Result<void> poisoned = restore();
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");

  EXPECT_THAT(desktop_timeline(), IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(RestoreTest, MinimisedWindowIsRestoredAndGiven50MillisecondsBeforeTheAttach) {
  desktop.add_window(50, "Report.docx - Word", 5, /*minimized=*/true);
  ASSERT_TRUE(restore().ok());

  EXPECT_THAT(clock.sleeps(), ElementsAre(VirtualClock::Sleep{Millis{0}, Millis{50}}));
  std::vector<Json> expected = {
      {{"desktop", "restore_window"}, {"hwnd", 50}, {"at", 0}},
      attach(1, 6, true),
      attach(5, 6, true),
      to_front(50, true),
      attach(1, 6, false),
      attach(5, 6, false),
  };
  for (std::size_t i = 1; i < expected.size(); ++i)
    expected[i]["at"] = 50;
  EXPECT_EQ(desktop_timeline(), expected);
  EXPECT_THAT(log.lines(),
              ElementsAre("[restore_foreground_window] Window is minimized, restoring...",
                          "[restore_foreground_window] Threads: current=1, foreground=6, target=5",
                          "[restore_foreground_window] Success: HWND 50"));
}

TEST_F(RestoreTest, WindowThatIsNotMinimisedIsNeitherRestoredNorWaitedFor) {
  ASSERT_TRUE(restore().ok());
  EXPECT_THAT(clock.sleeps(), IsEmpty());
  EXPECT_TRUE(recorder.of("desktop", "restore_window").empty());
  EXPECT_EQ(desktop.foreground_window(), 50);
}

struct ThreadCase {
  const char* label;
  ThreadId current;
  Hwnd front;  // 0: nothing in front
  ThreadId front_thread;
  std::vector<Json> effects;
};

TEST_F(RestoreTest, AttachesOnlyThreadsThatDifferFromTheForegroundOneAndDetachesInOrder) {
  const ThreadCase cases[] = {
      {"all three differ",
       1,
       60,
       6,
       {attach(1, 6, true), attach(5, 6, true), to_front(50, true), attach(1, 6, false),
        attach(5, 6, false)}},
      {"current thread is in front",
       6,
       60,
       6,
       {attach(5, 6, true), to_front(50, true), attach(5, 6, false)}},
      {"target is in front",
       1,
       50,
       5,
       {attach(1, 5, true), to_front(50, true), attach(1, 5, false)}},
      {"target runs on the current thread",
       5,
       60,
       6,
       {attach(5, 6, true), to_front(50, true), attach(5, 6, false)}},
      {"everything on one thread", 5, 50, 5, {to_front(50, true)}},
      {"nothing in front",
       1,
       0,
       0,
       {attach(1, 0, true), attach(5, 0, true), to_front(50, true), attach(1, 0, false),
        attach(5, 0, false)}},
  };
  for (const ThreadCase& c : cases) {
    SCOPED_TRACE(c.label);
    timeline.clear();
    log.clear();
    desktop.set_current_thread(c.current);
    desktop.set_foreground(c.front);
    ASSERT_TRUE(restore().ok());
    EXPECT_EQ(untimed(desktop_timeline()), c.effects);
    EXPECT_EQ(log.lines().at(0),
              "[restore_foreground_window] Threads: current=" + std::to_string(c.current) +
                  ", foreground=" + std::to_string(c.front_thread) + ", target=5");
  }
}

TEST_F(RestoreTest, FailedAttachIsNotUndone) {
  desktop.set_attach_result(false);
  ASSERT_TRUE(restore().ok());
  EXPECT_EQ(untimed(desktop_timeline()),
            (std::vector<Json>{attach(1, 6, true, false), attach(5, 6, true, false),
                               to_front(50, true)}));
}

TEST_F(RestoreTest, RefusedOrClosedWindowStillSucceedsAndSaysSo) {
  desktop.set_foreground_refused(true);
  ASSERT_TRUE(restore().ok());
  EXPECT_EQ(log.lines().back(),
            "[restore_foreground_window] SetForegroundWindow returned false for HWND 50");

  // A closed window has no thread; the attempt is made once, without retry.
  desktop.set_foreground_refused(false);
  desktop.remove_window(50);
  timeline.clear();
  log.clear();
  ASSERT_TRUE(restore().ok());
  EXPECT_EQ(untimed(desktop_timeline()),
            (std::vector<Json>{attach(1, 6, true), attach(0, 6, true), to_front(50, false),
                               attach(1, 6, false), attach(0, 6, false)}));
  EXPECT_THAT(log.lines(),
              ElementsAre("[restore_foreground_window] Threads: current=1, foreground=6, target=0",
                          "[restore_foreground_window] SetForegroundWindow returned false for "
                          "HWND 50"));
}

}  // namespace
}  // namespace tarnwick::keyboard
