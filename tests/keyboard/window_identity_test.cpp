#include "keyboard/window_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/recorder.h"

namespace tarnwick::keyboard {
namespace {

struct OurAppCase {
  std::string name;
  bool ours;
};

TEST(IsOurAppTest, TellsOwnAndTransientWindowsFromRealTargets) {
  const OurAppCase cases[] = {
      // Blank and tiny names: measured in UTF-8 bytes after trimming Unicode white space.
      {"", true},
      {"   ", true},
      {"\u00A0\u3000\u2003\t", true},
      {"ab", true},
      {"\u3000ab\u3000", true},
      {"\u00DF", true},  // one character, two bytes
      {"abc", false},
      {"\u65E5", false},  // one character, three bytes
      {"Inbox - Outlook", false},
      // Transient windows.
      {"Toast notification", true},
      {"DevTools - example.com/app", true},
      {"Developer Tools - example.com", true},
      {"App on 127.0.0.1:8080", true},
      {"http://127.0.0.1/status", false},
      {"localhost:5173", true},
      // Browser names win over every later rule, also inside other words.
      {"localhost:5173 - Google Chrome", false},
      {"Search results", false},
      {"Search results - toast", false},
      {"Toast - Knowledge base", false},
      {"DevTools - Firefox", false},
      // The program's own titles match only exactly, in any letter case, untrimmed.
      {"Translation", true},
      {"TRANSLATION", true},
      {"Translation memo", false},
      {"Translation ", false},
      {"Tarnwick", true},
      {"TARN WICK", true},
      {"Tarnwick settings", false},
      {"TARNWIC\u212A", true},  // KELVIN SIGN lower-cases to 'k'
      // Notifications.
      {"New notification - Slack", true},
      {"NOTIFICATION", true},
      {"Notification centre", false},
      // Non-ASCII upper case goes through Unicode lower-casing.
      {"\u00DCBERSICHT \u2013 DEVTOOLS", true},
      {"\u00C9DITEUR DE TEXTE", false},
  };
  for (const OurAppCase& c : cases) {
    SCOPED_TRACE("name: '" + c.name + "'");
    EXPECT_EQ(is_our_app(c.name), c.ours);
  }
}

struct TitleCase {
  const char* label;
  std::u16string units;
  std::string expected;
};

TEST(ReadWindowTitleTest, DecodesUtf16AndReplacesUnpairedSurrogates) {
  const TitleCase cases[] = {
      {"plain, read in full", u"Inbox - Outlook", "Inbox - Outlook"},
      {"surrogate pair", u"Notes \xD83D\xDE00", "Notes \U0001F600"},
      {"high surrogate at the end", u"abc\xD83D", "abc\uFFFD"},
      {"low surrogate alone", u"a\xDE00z", "a\uFFFDz"},
      {"pair in the wrong order", u"\xDE00\xD83D", "\uFFFD\uFFFD"},
      {"no title", u"", ""},
  };
  fake::Recorder recorder;
  VirtualClock clock;
  fake::FakeDesktop desktop(recorder, clock);
  Hwnd handle = 1;
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.label);
    desktop.add_window_utf16(handle, c.units, 7);
    EXPECT_EQ(read_window_title(desktop, handle), c.expected);
    ++handle;
  }
}

TEST(ReadWindowTitleTest, UnreadableOrMissingWindowHasAnEmptyTitle) {
  fake::Recorder recorder;
  VirtualClock clock;
  fake::FakeDesktop desktop(recorder, clock);
  desktop.add_window(1, "Secret", 7);
  desktop.set_title_unreadable(1, true);
  EXPECT_EQ(read_window_title(desktop, 1), "");
  EXPECT_EQ(read_window_title(desktop, 99), "");
}

}  // namespace
}  // namespace tarnwick::keyboard
