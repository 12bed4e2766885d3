#include "host/accelerator.h"

#include <gtest/gtest.h>

namespace tarnwick::host {
namespace {

TEST(AcceleratorTest, NamesBecomeModifierBitsAndAPortableKey) {
  struct Case {
    const char* text;
    ParsedAccelerator expected;
  };
  const Case cases[] = {
      {"CommandOrControl+Alt+T", {kControl | kAlt, U'T'}},
      {"cmdorctrl+option+shift+t", {kControl | kAlt | kShift, U't'}},
      {"Super+Meta+Command+Cmd+Space", {kSuper, U' '}},
      {"Control+Spacebar", {kControl, U' '}},
      {"Control+Plus", {kControl, U'+'}},
      {"Control++", {kControl, U'+'}},
      {"Alt+Return", {kAlt, NamedKey::Enter}},
      {"Alt+ArrowUp", {kAlt, NamedKey::Up}},
      {"Alt+esc", {kAlt, NamedKey::Escape}},
      {"Control+F1", {kControl, FunctionKey{1}}},
      {"F24", {0, FunctionKey{24}}},
      {"Control+\u20AC", {kControl, U'\u20AC'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<ParsedAccelerator> parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value(), c.expected);
  }
}

TEST(AcceleratorTest, WhatIsNoAccelerator) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "Invalid accelerator \"\": empty"},
      {"Control+Alt", "Invalid accelerator \"Control+Alt\": no key"},
      {"Control+", "Invalid accelerator \"Control+\": no key"},
      {"Hyper+T", "Invalid accelerator \"Hyper+T\": unknown modifier \"Hyper\""},
      {"T+Control", "Invalid accelerator \"T+Control\": unknown modifier \"T\""},
      {"Control++T", "Invalid accelerator \"Control++T\": unknown modifier \"\""},
      {"Control+F25", "Invalid accelerator \"Control+F25\": unknown key \"F25\""},
      {"Control+Enterprise",
       "Invalid accelerator \"Control+Enterprise\": unknown key \"Enterprise\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<ParsedAccelerator> parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

}  // namespace
}  // namespace tarnwick::host
