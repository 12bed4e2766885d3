// The test framework first: the X headers' macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "platform/linux/x11_accelerator.h"

#include <X11/keysym.h>

#include <string>

namespace tarnwick::x11 {
namespace {

// The parser's refusals are tested with it (tests/host/accelerator_test.cpp); here, what X makes
// of what it accepts.
TEST(AcceleratorTest, ModifierNamesAndKeyNames) {
  struct Case {
    const char* text;
    Accelerator expected;
  };
  // A capital letter does not imply Shift: "T" and "t" both give XK_t, and ShiftMask comes from
  // the word alone. In "Control++" the second plus is the key, and in "Meta+ " the blank is. The
  // euro sign shows the X rule for Unicode keysyms, 0x01000000 plus the code point: U+20AC becomes
  // 0x010020AC. The é lies in Latin-1, where the keysym equals the code point.
  const Case cases[] = {
      {"CommandOrControl+Alt+T", {ControlMask | Mod1Mask, XK_t}},
      {"CmdOrCtrl+Shift+t", {ControlMask | ShiftMask, XK_t}},
      {"Control+Alt+Shift+T", {ControlMask | Mod1Mask | ShiftMask, XK_t}},
      {"ctrl+option+5", {ControlMask | Mod1Mask, XK_5}},
      {"Super+Space", {Mod4Mask, XK_space}},
      {"Meta+ ", {Mod4Mask, XK_space}},
      {"Command+Enter", {Mod4Mask, XK_Return}},
      {"Cmd+Return", {Mod4Mask, XK_Return}},
      {"Control+Tab", {ControlMask, XK_Tab}},
      {"Control+Alt+F1", {ControlMask | Mod1Mask, XK_F1}},
      {"Control+F24", {ControlMask, XK_F24}},
      {"Alt+ArrowUp", {Mod1Mask, XK_Up}},
      {"Alt+Down", {Mod1Mask, XK_Down}},
      {"Alt+arrowleft", {Mod1Mask, XK_Left}},
      {"Alt+Right", {Mod1Mask, XK_Right}},
      {"Control+PageUp", {ControlMask, XK_Prior}},
      {"Control+Escape", {ControlMask, XK_Escape}},
      {"Control+Esc", {ControlMask, XK_Escape}},
      {"Control+Backspace", {ControlMask, XK_BackSpace}},
      {"Control+Delete", {ControlMask, XK_Delete}},
      {"Control+Insert", {ControlMask, XK_Insert}},
      {"Control+Home", {ControlMask, XK_Home}},
      {"Control+PrintScreen", {ControlMask, XK_Print}},
      // Symbols as a keyboard event reports them.
      {"Control+Alt+~", {ControlMask | Mod1Mask, XK_asciitilde}},
      {"Control+Shift+!", {ControlMask | ShiftMask, XK_exclam}},
      {"Control+`", {ControlMask, XK_grave}},
      {"Control+/", {ControlMask, XK_slash}},
      {"Control+Plus", {ControlMask, XK_plus}},
      {"Control++", {ControlMask, XK_plus}},
      {"Control+\u00E9", {ControlMask, XK_eacute}},
      {"Control+\u20AC", {ControlMask, 0x010020AC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Accelerator> parsed = parse_accelerator(c.text);
    // Ends the test at the first refused text, because a failed result has no accelerator to
    // compare.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value(), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick::x11
