#include "platform/windows/win32_hotkeys.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/windows/win32_desktop.h"
#include "windows/helper_process.h"
#include "windows/test_windows.h"

namespace tarnwick::windows {
namespace {

using keyboard::Modifier;
using keyboard::ModifierKey;

TEST(HotKeyTest, AcceleratorsBecomeModifierBitsAndAVirtualKey) {
  struct Case {
    const char* text;
    HotKey expected;
  };
  const Case cases[] = {
      {"CommandOrControl+Alt+T", {MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'T'}},
      {"Ctrl+Alt+Shift+t", {MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'T'}},
      {"Super+F24", {MOD_WIN | MOD_NOREPEAT, VK_F24}},
      {"Alt+Space", {MOD_ALT | MOD_NOREPEAT, VK_SPACE}},
      {"Control+5", {MOD_CONTROL | MOD_NOREPEAT, '5'}},
      {"Control+PageDown", {MOD_CONTROL | MOD_NOREPEAT, VK_NEXT}},
      {"Control+PrintScreen", {MOD_CONTROL | MOD_NOREPEAT, VK_SNAPSHOT}},
      {"Control+ArrowLeft", {MOD_CONTROL | MOD_NOREPEAT, VK_LEFT}},
      {"Control+Return", {MOD_CONTROL | MOD_NOREPEAT, VK_RETURN}},
      // Symbols are the keys the active (US) layout types them with.
      {"Control+Plus", {MOD_CONTROL | MOD_NOREPEAT, VK_OEM_PLUS}},
      {"Control++", {MOD_CONTROL | MOD_NOREPEAT, VK_OEM_PLUS}},
      {"Control+/", {MOD_CONTROL | MOD_NOREPEAT, VK_OEM_2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<HotKey> parsed = parse_hotkey(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value(), c.expected);
  }

  const std::pair<const char*, const char*> refused[] = {
      {"Control+\u20AC",
       "Invalid accelerator \"Control+\u20AC\": the keyboard layout has no key for it"},
      {"Hyper+T", "Invalid accelerator \"Hyper+T\": unknown modifier \"Hyper\""},
      {"Control+Alt", "Invalid accelerator \"Control+Alt\": no key"},
  };
  for (const auto& [text, error] : refused) {
    SCOPED_TRACE(text);
    const Result<HotKey> parsed = parse_hotkey(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), error);
  }
}

class Win32GlobalShortcutsTest : public ::testing::Test {
 protected:
  Win32GlobalShortcuts shortcuts;
};

// Insert goes out by virtual key; Wine drops letters sent by scan code alone (docs/platforms.md).
TEST_F(Win32GlobalShortcutsTest, InjectedKeysFireTheShortcutOnItsOwnThread) {
  TestWindows windows;
  std::atomic<int> presses = 0;
  std::atomic<DWORD> handler_thread = 0;
  ASSERT_TRUE(shortcuts
                  .register_shortcut("CommandOrControl+Alt+Insert",
                                     [&](host::ShortcutState state) {
                                       EXPECT_EQ(state, host::ShortcutState::Pressed);
                                       handler_thread = GetCurrentThreadId();
                                       ++presses;
                                     })
                  .ok());
  EXPECT_TRUE(shortcuts.is_registered("CommandOrControl+Alt+Insert").value());

  Win32Desktop desktop;
  const std::vector<keyboard::InputRecord> chord = {
      ModifierKey{Modifier::Ctrl, true},
      ModifierKey{Modifier::Alt, true},
      keyboard::NamedKeyPress{keyboard::NamedKey::Insert, true},
      keyboard::NamedKeyPress{keyboard::NamedKey::Insert, false},
      ModifierKey{Modifier::Alt, false},
      ModifierKey{Modifier::Ctrl, false},
  };
  ASSERT_TRUE(desktop.send_input(chord).ok());
  ASSERT_TRUE(eventually([&] { return presses == 1; }));
  EXPECT_NE(handler_thread, GetCurrentThreadId());

  ASSERT_TRUE(shortcuts.unregister("CommandOrControl+Alt+Insert").ok());
  EXPECT_FALSE(shortcuts.is_registered("CommandOrControl+Alt+Insert").value());
  ASSERT_TRUE(desktop.send_input(chord).ok());
  Sleep(200);
  EXPECT_EQ(presses, 1);
}

TEST_F(Win32GlobalShortcutsTest, ACombinationAnotherProgramHoldsFailsSayingSo) {
  HeldByHelper holder({"hold-hotkey", std::to_string(MOD_CONTROL | MOD_ALT), "81"});
  ASSERT_TRUE(holder.ready());
  const Result<void> taken = shortcuts.register_shortcut("Ctrl+Alt+Q", [](auto) {});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "The shortcut \"Ctrl+Alt+Q\" is held by another application");
  EXPECT_FALSE(shortcuts.is_registered("Ctrl+Alt+Q").value());

  holder.release();
  EXPECT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+Q", [](auto) {}).ok());
}

TEST_F(Win32GlobalShortcutsTest, RegistrationsAreKeptByTheirText) {
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+P", [](auto) {}).ok());
  const std::pair<const char*, const char*> refused[] = {
      {"Ctrl+Alt+P", "The shortcut \"Ctrl+Alt+P\" is registered already"},
      {"Alt+Control+p", "The shortcut \"Alt+Control+p\" is the same keys as \"Ctrl+Alt+P\""},
  };
  for (const auto& [text, error] : refused) {
    const Result<void> registered = shortcuts.register_shortcut(text, [](auto) {});
    ASSERT_FALSE(registered.ok());
    EXPECT_EQ(registered.error(), error);
  }
  const Result<void> unknown = shortcuts.unregister("Ctrl+Alt+Z");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "The shortcut \"Ctrl+Alt+Z\" is not registered");

  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+Shift+T", [](auto) {}).ok());
  ASSERT_TRUE(shortcuts.unregister_all().ok());
  EXPECT_FALSE(shortcuts.is_registered("Ctrl+Alt+P").value());
  EXPECT_FALSE(shortcuts.is_registered("Ctrl+Alt+Shift+T").value());
  // Released for real: registering again works.
  EXPECT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+P", [](auto) {}).ok());
}

}  // namespace
}  // namespace tarnwick::windows
