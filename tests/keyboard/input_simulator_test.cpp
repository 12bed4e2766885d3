#include "keyboard/input_simulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input_fixture.h"

namespace tarnwick::keyboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Injection = fake::FakeDesktop::Injection;

class InputSimulatorTest : public InputTest {
 protected:
  std::vector<InputRecord> records() const {
    std::vector<InputRecord> sent;
    for (const Injection& injection : desktop.injected())
      sent.push_back(injection.record);
    return sent;
  }
};

TEST_F(InputSimulatorTest, DiscardingReleasesWhatIsStillHeldLatestFirst) {
  {
    InputSimulator input(desktop);
    ASSERT_TRUE(input.press(Modifier::Ctrl).ok());
    ASSERT_TRUE(input.press(Modifier::Shift).ok());
    ASSERT_TRUE(input.press(U'v').ok());
    ASSERT_TRUE(input.release(U'v').ok());
    EXPECT_THAT(desktop.held_keys(), ElementsAre(Key{Modifier::Ctrl}, Key{Modifier::Shift}));
  }
  EXPECT_THAT(records(), ElementsAre(InputRecord{ModifierKey{Modifier::Ctrl, true}},
                                     InputRecord{ModifierKey{Modifier::Shift, true}},
                                     InputRecord{CharacterKey{U'v', true}},
                                     InputRecord{CharacterKey{U'v', false}},
                                     InputRecord{ModifierKey{Modifier::Shift, false}},
                                     InputRecord{ModifierKey{Modifier::Ctrl, false}}));
  EXPECT_THAT(desktop.held_keys(), IsEmpty());
}

TEST_F(InputSimulatorTest, ReleasingAKeyItNeverPressedIsSentButNotRemembered) {
  {
    InputSimulator input(desktop);
    ASSERT_TRUE(input.release(Modifier::Alt).ok());
  }
  EXPECT_THAT(records(), ElementsAre(InputRecord{ModifierKey{Modifier::Alt, false}}));
}

TEST_F(InputSimulatorTest, ARefusedPressIsNotHeldAndARefusedReleaseIsTriedAgainWhenDiscarded) {
  {
    InputSimulator input(desktop);
    desktop.refuse_input(ModifierKey{Modifier::Shift, true});
    EXPECT_EQ(input.press(Modifier::Shift).error(), kInputBlocked);
    ASSERT_TRUE(input.press(Modifier::Ctrl).ok());
    desktop.refuse_input(ModifierKey{Modifier::Ctrl, false});
    EXPECT_EQ(input.release(Modifier::Ctrl).error(), kInputBlocked);
    desktop.allow_input(ModifierKey{Modifier::Ctrl, false});
  }
  EXPECT_THAT(records(), ElementsAre(InputRecord{ModifierKey{Modifier::Ctrl, true}},
                                     InputRecord{ModifierKey{Modifier::Ctrl, false}}));
  EXPECT_THAT(desktop.held_keys(), IsEmpty());
}

TEST_F(InputSimulatorTest, AReleaseRefusedForGoodIsTriedOnceMoreOnly) {
  {
    InputSimulator input(desktop);
    ASSERT_TRUE(input.press(Modifier::Ctrl).ok());
    desktop.refuse_input(ModifierKey{Modifier::Ctrl, false});
  }
  EXPECT_EQ(recorder.of("desktop", "input").size(), 2u);
  EXPECT_THAT(desktop.held_keys(), ElementsAre(Key{Modifier::Ctrl}));
}

TEST_F(InputSimulatorTest, RightClickIsOneBatchAndTheMoveAnother) {
  InputSimulator input(desktop);
  ASSERT_TRUE(input.move_to(-5, 40).ok());
  ASSERT_TRUE(input.right_click().ok());
  const std::vector<Injection> sent = desktop.injected();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].record, InputRecord{(PointerMove{-5, 40})});
  EXPECT_EQ(sent[1].record, InputRecord{RightButton{true}});
  EXPECT_EQ(sent[2].record, InputRecord{RightButton{false}});
  EXPECT_NE(sent[0].batch, sent[1].batch);
  EXPECT_EQ(sent[1].batch, sent[2].batch);

  // A refused batch sends none of its records.
  desktop.refuse_input(RightButton{false});
  EXPECT_EQ(input.right_click().error(), kInputBlocked);
  EXPECT_EQ(desktop.injected().size(), 3u);
}

}  // namespace
}  // namespace tarnwick::keyboard
