// The test framework first: the X headers' macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "platform/linux/x11_selection.h"

#include <X11/Xatom.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "x_session.h"

namespace tarnwick::x11 {
namespace {

using namespace std::chrono_literals;
using Answer = SelectionOwner::Answer;

// The timeout messages expected below spell this out as "300 ms", so the two change together.
constexpr std::chrono::milliseconds kTimeout = 300ms;

// A text of about `bytes` bytes in characters of one to four bytes, so that chunks end inside
// characters.
std::string long_text(std::size_t bytes) {
  std::string text;
  // Stops after the line that reaches `bytes`, so the text can be longer than asked: long_text(30)
  // gives two lines of 26 bytes, 52 in all. The number makes each line differ, so a lost or
  // swapped chunk shows in a comparison.
  for (int line = 0; text.size() < bytes; ++line)
    text += "Zeile " + std::to_string(line) + ": Gr\u00FC\u00DFe \u2014 \U0001F600\n";
  return text;
}

class SelectionReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNWICK_REQUIRE_X_SESSION(display_name);
    Result<std::unique_ptr<Connection>> opened = Connection::open(display_name.c_str());
    ASSERT_TRUE(opened.ok()) << opened.error();
    connection = std::move(opened).value();
    clipboard = connection->atom("CLIPBOARD");
  }

  std::string display_name;
  std::unique_ptr<Connection> connection;
  Atom clipboard = None;
};

TEST_F(SelectionReaderTest, ReadsTheTextHoweverTheOwnerGivesIt) {
  struct Case {
    const char* label;
    Answer answer;
    std::string owned;
    std::optional<std::string> read;
  };
  const std::string large = long_text(200 * 1024);
  // Empty text must come back as a value, unlike std::nullopt for an owner without text. Among the
  // invalid bytes, FF, the C3 cut short by "(" and the unfinished E2 82 each become one U+FFFD,
  // and the "(" survives. A Latin-1 byte becomes the code point of the same number, FC to U+00FC.
  const Case cases[] = {
      {"UTF-8", Answer::kUtf8, "Gr\u00FC\u00DFe \u2014 \U0001F600\r\nzweite Zeile",
       "Gr\u00FC\u00DFe \u2014 \U0001F600\r\nzweite Zeile"},
      {"empty text", Answer::kUtf8, "", ""},
      {"invalid UTF-8 bytes replaced", Answer::kUtf8, "a\xFF\xC3(b\xE2\x82",
       "a\uFFFD\uFFFD(b\uFFFD"},
      {"Latin-1 from an owner without UTF8_STRING", Answer::kLatin1Only, "Gr\xFC\xDF \xA9 1\xBD",
       "Gr\u00FC\u00DF \u00A9 1\u00BD"},
      {"INCR chunks put together", Answer::kIncr, large, large},
      {"INCR of nothing", Answer::kIncr, "", ""},
      {"an owner without text", Answer::kNoText, "unreachable", std::nullopt},
  };
  // One reader serves all the cases, so anything a transfer left behind would spoil the next one.
  SelectionReader reader(*connection, kTimeout);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Owns the selection by the time its constructor returns, and gives it up at the end of each
    // round, before the next owner starts.
    const SelectionOwner owner(display_name, c.owned, c.answer, "CLIPBOARD");
    EXPECT_NE(reader.owner(clipboard), static_cast<Window>(None));
    const Result<std::optional<std::string>> read = reader.read(clipboard);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), c.read);
  }
}

TEST_F(SelectionReaderTest, FailsWithOneMessageNamingTheSelection) {
  struct Case {
    const char* label;
    Answer answer;
    std::string owned;
    const char* selection;
    std::string error;
  };
  const std::size_t limit = 10000;
  const Case cases[] = {
      {"silent owner", Answer::kSilent, "never sent", "CLIPBOARD",
       "The owner of the CLIPBOARD selection did not answer within 300 ms"},
      {"silent PRIMARY owner", Answer::kSilent, "never sent", "PRIMARY",
       "The owner of the PRIMARY selection did not answer within 300 ms"},
      {"one property over the limit", Answer::kUtf8, std::string(limit + 1, 'x'), "CLIPBOARD",
       "The CLIPBOARD selection is too large to read"},
      {"INCR chunks over the limit", Answer::kIncr, std::string(3 * limit, 'x'), "CLIPBOARD",
       "The CLIPBOARD selection is too large to read"},
  };
  SelectionReader reader(*connection, kTimeout, limit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SelectionOwner owner(display_name, c.owned, c.answer, c.selection);
    const Result<std::optional<std::string>> read = reader.read(connection->atom(c.selection));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
  // A text at the limit is read whole, by the same reader after the failures.
  const std::string at_limit = long_text(limit).substr(0, limit - 3) + "end";
  for (const Answer answer : {Answer::kUtf8, Answer::kIncr}) {
    const SelectionOwner owner(display_name, at_limit, answer, "CLIPBOARD");
    const Result<std::optional<std::string>> read = reader.read(clipboard);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), at_limit);
  }
}

TEST_F(SelectionReaderTest, NobodyOwnsASelectionWhoseOwnerIsGone) {
  SelectionReader reader(*connection, kTimeout);
  { const SelectionOwner owner(display_name, "gone soon", Answer::kUtf8, "CLIPBOARD"); }
  // The owner destroyed its window at the closing brace above, and the server clears a selection
  // whose owner window is gone.
  EXPECT_EQ(reader.owner(clipboard), static_cast<Window>(None));
  // Asked anyway, the server answers for the missing owner: no text.
  const Result<std::optional<std::string>> read = reader.read(clipboard);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::x11
