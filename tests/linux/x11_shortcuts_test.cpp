// The test framework first: the X headers' macros (None, Bool) would break its names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/x11_desktop.h"
#include "x_session.h"

namespace tarnwick::x11 {
namespace {

using host::ShortcutState;
using keyboard::CharacterKey;
using keyboard::InputRecord;
using keyboard::Modifier;
using keyboard::ModifierKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Long enough for an event that is coming to arrive on this machine.
constexpr std::chrono::milliseconds kBrief{300};

// What the handlers saw, "<accelerator> Pressed" or "<accelerator> Released".
class Seen {
 public:
  host::ShortcutHandler handler(const std::string& accelerator) {
    return [this, accelerator](ShortcutState state) {
      // Handlers may run on another thread than the test that waits, so the lock covers the list,
      // and the waiter is woken for each event.
      std::lock_guard lock(mutex_);
      events_.push_back(accelerator + (state == ShortcutState::Pressed ? " Pressed" : " Released"));
      changed_.notify_all();
    };
  }
  // Waits until there are `count` events, or the time is up (a test that expects fewer waits
  // only briefly).
  std::vector<std::string> wait_for(std::size_t count,
                                    std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    std::unique_lock lock(mutex_);
    // Returns as soon as `count` is reached, so an extra event that comes later goes unseen.
    // Running out of time is no failure here: the caller gets what there is and its matcher
    // decides. The list is never cleared, so `count` includes events of earlier steps.
    changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class X11ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNWICK_REQUIRE_X_SESSION(display_name);
    shortcuts = open_on<X11GlobalShortcuts>(display_name);
    desktop = open_on<X11Desktop>(display_name);
    ASSERT_TRUE(shortcuts != nullptr && desktop != nullptr);
  }

  // Ctrl+Alt+<letter>, pressed and let go, as a person types it.
  void press_ctrl_alt(char32_t letter, int presses_of_letter = 1) {
    // The modifiers go down first and up last, so both the press and the release of the letter
    // happen while they are held. With three presses of the letter this makes eight records: two,
    // three, one and two.
    std::vector<InputRecord> records = {ModifierKey{Modifier::Ctrl, true},
                                        ModifierKey{Modifier::Alt, true}};
    // A held key repeats its press before it goes up.
    for (int i = 0; i < presses_of_letter; ++i)
      records.push_back(CharacterKey{letter, true});
    records.push_back(CharacterKey{letter, false});
    records.push_back(ModifierKey{Modifier::Alt, false});
    records.push_back(ModifierKey{Modifier::Ctrl, false});
    // A failed assertion leaves only this helper; the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(desktop->send_input(records).ok());
  }

  std::string display_name;
  std::unique_ptr<X11GlobalShortcuts> shortcuts;
  std::unique_ptr<X11Desktop> desktop;
  Seen seen;
};

TEST_F(X11ShortcutsTest, APressIsOnePressedAndOneReleased) {
  ASSERT_TRUE(shortcuts->register_shortcut("CommandOrControl+Alt+T", seen.handler("T")).ok());
  EXPECT_TRUE(shortcuts->is_registered("CommandOrControl+Alt+T").value());
  // Three presses with no release between them stand for a held key, and must count as one.
  press_ctrl_alt(U't', 3);
  EXPECT_THAT(seen.wait_for(2), ElementsAre("T Pressed", "T Released"));
}

TEST_F(X11ShortcutsTest, WorksWithTheLockKeysOn) {
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Alt+P", seen.handler("P")).ok());
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr);
  const auto set_locks = [&](bool on) {
    // The first mask names the locks to touch and the second their new state, so zero turns these
    // two off and leaves other modifiers alone. A key grab in X matches the modifier state
    // exactly, so one for Control and Alt alone would miss a press made with Caps Lock on.
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask | Mod2Mask, on ? (LockMask | Mod2Mask) : 0);
    // The input goes out separately from this connection, so the server must have handled the lock
    // change before the keys are sent.
    XSync(display, False);
  };
  set_locks(true);
  press_ctrl_alt(U'p');
  const std::vector<std::string> events = seen.wait_for(2);
  // The locks belong to the server, which later tests share, so they are turned off before the
  // result is judged.
  set_locks(false);
  XCloseDisplay(display);
  EXPECT_THAT(events, ElementsAre("P Pressed", "P Released"));
}

TEST_F(X11ShortcutsTest, OtherCombinationsAndUnregisteredOnesStartNothing) {
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Alt+Shift+T", seen.handler("Shift T")).ok());
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Alt+K", seen.handler("K")).ok());
  ASSERT_TRUE(shortcuts->unregister("Control+Alt+K").ok());
  EXPECT_FALSE(shortcuts->is_registered("Control+Alt+K").value());
  press_ctrl_alt(U'k');
  press_ctrl_alt(U't');  // no Shift
  // No event is expected, so this waits the full 300 ms. The Shift combination that follows does
  // arrive, which shows that the silence did not come from a service that had stopped working.
  EXPECT_THAT(seen.wait_for(1, kBrief), IsEmpty());

  ASSERT_TRUE(desktop
                  ->send_input(std::vector<InputRecord>{
                      ModifierKey{Modifier::Ctrl, true}, ModifierKey{Modifier::Alt, true},
                      ModifierKey{Modifier::Shift, true}, CharacterKey{U't', true},
                      CharacterKey{U't', false}, ModifierKey{Modifier::Shift, false},
                      ModifierKey{Modifier::Alt, false}, ModifierKey{Modifier::Ctrl, false}})
                  .ok());
  EXPECT_THAT(seen.wait_for(2), ElementsAre("Shift T Pressed", "Shift T Released"));

  ASSERT_TRUE(shortcuts->unregister_all().ok());
  EXPECT_FALSE(shortcuts->is_registered("Control+Alt+Shift+T").value());
}

TEST_F(X11ShortcutsTest, ACombinationAnotherClientHoldsIsRefused) {
  Display* other = XOpenDisplay(display_name.c_str());
  ASSERT_NE(other, nullptr);
  // The server lets only one client grab a given key with given modifiers. This grab has no lock
  // bits, and that one conflict must be enough to refuse the whole shortcut.
  XGrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | Mod1Mask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  // Makes sure the grab is in place before the service, a different client, asks for the same
  // keys.
  XSync(other, False);

  const Result<void> taken = shortcuts->register_shortcut("Control+Alt+J", seen.handler("J"));
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "The shortcut \"Control+Alt+J\" is held by another application");
  EXPECT_FALSE(shortcuts->is_registered("Control+Alt+J").value());

  // Once the other client lets go, it can be had; none of the first try's grabs is left over.
  XCloseDisplay(other);
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Alt+J", seen.handler("J")).ok());
  press_ctrl_alt(U'j');
  EXPECT_THAT(seen.wait_for(2), ElementsAre("J Pressed", "J Released"));
}

TEST_F(X11ShortcutsTest, RegistrationFailures) {
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Alt+T", seen.handler("T")).ok());
  EXPECT_EQ(shortcuts->register_shortcut("Control+Alt+T", seen.handler("T")).error(),
            "The shortcut \"Control+Alt+T\" is registered already");
  // Duplicates are found by the keys they stand for, not only by spelling: "Ctrl" equals "Control"
  // and "t" equals "T". The message then names both spellings, while an identical string gets the
  // shorter message above.
  EXPECT_EQ(shortcuts->register_shortcut("Ctrl+Alt+t", seen.handler("t")).error(),
            "The shortcut \"Ctrl+Alt+t\" is the same keys as \"Control+Alt+T\"");
  EXPECT_EQ(shortcuts->register_shortcut("Control+Alt", seen.handler("none")).error(),
            "Invalid accelerator \"Control+Alt\": no key");
  EXPECT_EQ(shortcuts->unregister("Control+Alt+X").error(),
            "The shortcut \"Control+Alt+X\" is not registered");
}

TEST_F(X11ShortcutsTest, AHandlerMayChangeTheRegistrations) {
  ASSERT_TRUE(shortcuts
                  ->register_shortcut("Control+Alt+Y",
                                      [&](ShortcutState state) {
                                        // Calls back into the service from inside its own handler,
                                        // which would hang if the service held a plain lock during
                                        // the call. The captures are used again after this, so a
                                        // running handler has to stay alive although its
                                        // registration is gone.
                                        if (state == ShortcutState::Pressed)
                                          (void)shortcuts->unregister("Control+Alt+Y");
                                        seen.handler("Y")(state);
                                      })
                  .ok());
  press_ctrl_alt(U'y');
  // Gone after the press: its release has nobody to go to.
  EXPECT_THAT(seen.wait_for(2, kBrief), ElementsAre("Y Pressed"));
  EXPECT_FALSE(shortcuts->is_registered("Control+Alt+Y").value());
}

TEST_F(X11ShortcutsTest, AfterAKeyboardChangeTheShortcutFollowsItsKey) {
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Alt+U", seen.handler("U")).ok());
  SwappedLetters swapped(display_name, XK_u, XK_v);
  // The service takes the change in on its own thread: press until it has.
  std::vector<std::string> events;
  // A press made before the service has caught up yields no event and is repeated, up to 20 times
  // with 300 ms each, about six seconds in all.
  for (int attempt = 0; attempt < 20 && events.empty(); ++attempt) {
    swapped.press_ctrl_alt(swapped.first_now());
    events = seen.wait_for(2, kBrief);
  }
  EXPECT_THAT(events, ElementsAre("U Pressed", "U Released"));
  EXPECT_TRUE(shortcuts->is_registered("Control+Alt+U").value());
}

TEST_F(X11ShortcutsTest, AShortcutWhoseNewKeysAnotherClientHoldsIsDroppedAndReported) {
  std::mutex mutex;
  std::condition_variable told;
  std::string lost;
  // Ends the service from SetUp first; a plain assignment would open the new one while the old one
  // still ran.
  shortcuts.reset();
  shortcuts = X11GlobalShortcuts::open(display_name.c_str(), [&](const std::string& accelerator,
                                                                 const std::string& reason) {
                std::lock_guard lock(mutex);
                lost = accelerator + ": " + reason;
                told.notify_all();
              }).value();
  ASSERT_TRUE(shortcuts->register_shortcut("Control+Alt+W", seen.handler("W")).ok());
  Display* other = XOpenDisplay(display_name.c_str());
  ASSERT_NE(other, nullptr);
  // Takes the key that the shortcut is about to move to. Registering W succeeded before this, so
  // the conflict arises only when the letters change places.
  XGrabKey(other, XKeysymToKeycode(other, XK_x), ControlMask | Mod1Mask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  {
    SwappedLetters swapped(display_name, XK_w, XK_x);
    // Declared after `swapped`, so the mutex is released first when the block ends. The condition
    // also covers a report that came before the wait began.
    std::unique_lock lock(mutex);
    told.wait_for(lock, std::chrono::seconds(3), [&] { return !lost.empty(); });
  }
  XCloseDisplay(other);
  // If no report came in three seconds, `lost` is still empty and the comparison fails.
  EXPECT_EQ(lost, "Control+Alt+W: The shortcut \"Control+Alt+W\" is held by another application");
  EXPECT_FALSE(shortcuts->is_registered("Control+Alt+W").value());
}

}  // namespace
}  // namespace tarnwick::x11
