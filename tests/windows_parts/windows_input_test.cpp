#include "platform/windows/windows_input.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::windows {
namespace {

using namespace keyboard;

// A US layout for the letters the gestures use, plus a key that has no scan code.
const KeyboardLayout kUsLayout{
    [](char16_t character) -> std::int16_t {
      static const std::map<char16_t, std::int16_t> keys = {
          {u'c', 0x0043}, {u'v', 0x0056}, {u'C', 0x0143}, {u'\u00E9', 0x00BF}};
      const auto found = keys.find(character);
      return found == keys.end() ? std::int16_t{-1} : found->second;
    },
    [](std::uint32_t code, std::uint32_t map_type) -> std::uint32_t {
      if (map_type != MAPVK_VK_TO_VSC)
        return 0;
      static const std::map<std::uint32_t, std::uint32_t> scans = {{0x43, 0x2E}, {0x56, 0x2F}};
      const auto found = scans.find(code);
      return found == scans.end() ? 0 : found->second;
    }};

constexpr ScreenSize kScreen{1920, 1080};

struct KeyCase {
  const char* label;
  InputRecord record;
  std::uint16_t virtual_key;
  std::uint16_t scan_code;
  std::uint32_t flags;
};

TEST(WindowsInputTest, KeyRecords) {
  const KeyCase cases[] = {
      {"Ctrl down", ModifierKey{Modifier::Ctrl, true}, VK_CONTROL, 0, 0},
      {"Ctrl up", ModifierKey{Modifier::Ctrl, false}, VK_CONTROL, 0, KEYEVENTF_KEYUP},
      {"Shift down", ModifierKey{Modifier::Shift, true}, VK_SHIFT, 0, 0},
      {"Shift up", ModifierKey{Modifier::Shift, false}, VK_SHIFT, 0, KEYEVENTF_KEYUP},
      {"Alt down", ModifierKey{Modifier::Alt, true}, VK_MENU, 0, 0},
      {"Alt up", ModifierKey{Modifier::Alt, false}, VK_MENU, 0, KEYEVENTF_KEYUP},
      // By scan code, with the virtual key beside it for Wine.
      {"c down: by scan code", CharacterKey{U'c', true}, 'C', 0x2E, KEYEVENTF_SCANCODE},
      {"c up", CharacterKey{U'c', false}, 'C', 0x2E, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP},
      {"v down", CharacterKey{U'v', true}, 'V', 0x2F, KEYEVENTF_SCANCODE},
      {"v up", CharacterKey{U'v', false}, 'V', 0x2F, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP},
      // The shift state in the high byte does not pick another key.
      {"C down", CharacterKey{U'C', true}, 'C', 0x2E, KEYEVENTF_SCANCODE},
      {"Insert down: an extended key", NamedKeyPress{NamedKey::Insert, true}, VK_INSERT, 0,
       KEYEVENTF_EXTENDEDKEY},
      {"Insert up", NamedKeyPress{NamedKey::Insert, false}, VK_INSERT, 0,
       KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<SendInputRecord> built = to_send_input(c.record, kScreen, kUsLayout);
    ASSERT_TRUE(built.ok()) << built.error();
    const SendInputRecord& record = built.value();
    EXPECT_EQ(record.type, INPUT_KEYBOARD);
    EXPECT_EQ(record.keyboard.virtual_key, c.virtual_key);
    EXPECT_EQ(record.keyboard.scan_code, c.scan_code);
    EXPECT_EQ(record.keyboard.flags, c.flags);
    EXPECT_EQ(record.keyboard.time, 0u);
    EXPECT_EQ(record.keyboard.extra_info, 100u);
  }
}

struct MouseCase {
  const char* label;
  InputRecord record;
  std::int32_t dx;
  std::int32_t dy;
  std::uint32_t flags;
};

TEST(WindowsInputTest, MouseRecords) {
  const MouseCase cases[] = {
      {"move to the centre of a console", PointerMove{500, 400}, 17075, 24295,
       MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE},
      {"right down", RightButton{true}, 0, 0, MOUSEEVENTF_RIGHTDOWN},
      {"right up", RightButton{false}, 0, 0, MOUSEEVENTF_RIGHTUP},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<SendInputRecord> built = to_send_input(c.record, kScreen, kUsLayout);
    ASSERT_TRUE(built.ok()) << built.error();
    const SendInputRecord& record = built.value();
    EXPECT_EQ(record.type, INPUT_MOUSE);
    EXPECT_EQ(record.mouse.dx, c.dx);
    EXPECT_EQ(record.mouse.dy, c.dy);
    EXPECT_EQ(record.mouse.mouse_data, 0u);
    EXPECT_EQ(record.mouse.flags, c.flags);
    EXPECT_EQ(record.mouse.time, 0u);
    EXPECT_EQ(record.mouse.extra_info, 100u);
  }
}

struct AbsoluteCase {
  std::int32_t pixel;
  int extent;
  std::int32_t absolute;
};

TEST(WindowsInputTest, AbsoluteConversionRoundsBySignAndTruncates) {
  const AbsoluteCase cases[] = {
      {0, 1920, 0},
      {1, 1920, 34},
      {960, 1920, 32785},
      {1919, 1920, 65535},
      {2000, 1920, 68301},  // a second screen to the right
      {-1, 1920, -34},      // a screen to the left
      {-1920, 1920, -65569},
      {1079, 1080, 65535},
      // A one-pixel axis has nothing to divide by; its pixels map one range apart.
      {0, 1, 0},
      {1, 1, 65535},
      {-1, 1, -65535},
      // Far beyond any screen the value stays at the end of the record's range.
      {std::numeric_limits<std::int32_t>::max(), 2, std::numeric_limits<std::int32_t>::max()},
      {std::numeric_limits<std::int32_t>::min(), 2, std::numeric_limits<std::int32_t>::min()},
  };
  for (const AbsoluteCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.pixel) + " of " + std::to_string(c.extent));
    EXPECT_EQ(to_absolute(c.pixel, c.extent), c.absolute);
  }
}

TEST(WindowsInputTest, RecordsThatCannotBeBuilt) {
  struct FailureCase {
    const char* label;
    InputRecord record;
    ScreenSize screen;
    std::string error;
  };
  const FailureCase cases[] = {
      {"no screen width", PointerMove{1, 1}, {0, 1080}, kNoScreenSize},
      {"no screen height", PointerMove{1, 1}, {1920, 0}, kNoScreenSize},
      {"a letter the layout lacks", CharacterKey{U'q', true}, kScreen, unmappable_character(U'q')},
      {"a key without a scan code", CharacterKey{U'\u00E9', false}, kScreen,
       unmappable_character(U'\u00E9')},
      {"beyond the 16-bit characters", CharacterKey{U'\U0001F600', true}, kScreen,
       unmappable_character(U'\U0001F600')},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<SendInputRecord> built = to_send_input(c.record, c.screen, kUsLayout);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), c.error);
  }
  // Only a pointer move needs the screen.
  EXPECT_TRUE(to_send_input(RightButton{true}, {0, 0}, kUsLayout).ok());
  EXPECT_EQ(unmappable_character(U'q'),
            "simulating input failed: (the active keyboard layout has no key for 'q')");
}

TEST(WindowsInputTest, ABatchIsBuiltWholeOrNotAtAll) {
  const std::vector<InputRecord> click = {RightButton{true}, RightButton{false}};
  const Result<std::vector<SendInputRecord>> built = to_send_input(click, kScreen, kUsLayout);
  ASSERT_TRUE(built.ok());
  ASSERT_EQ(built.value().size(), 2u);
  EXPECT_EQ(built.value()[0].mouse.flags, MOUSEEVENTF_RIGHTDOWN);
  EXPECT_EQ(built.value()[1].mouse.flags, MOUSEEVENTF_RIGHTUP);

  const std::vector<InputRecord> mixed = {ModifierKey{Modifier::Ctrl, true},
                                          CharacterKey{U'q', true}};
  const Result<std::vector<SendInputRecord>> refused = to_send_input(mixed, kScreen, kUsLayout);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), unmappable_character(U'q'));
}

TEST(WindowsInputTest, FewerEventsSentThanGivenMeansBlocked) {
  EXPECT_TRUE(check_sent(2, 2).ok());
  EXPECT_TRUE(check_sent(0, 0).ok());
  const Result<void> blocked = check_sent(1, 2);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(),
            "simulating input failed: (not all input events were sent. they may have been blocked "
            "by UIPI)");
  EXPECT_EQ(to_send_input(PointerMove{}, {1, 0}, kUsLayout).error(),
            "simulating input failed: (could not get the dimensions of the screen)");
}

}  // namespace
}  // namespace tarnwick::windows
