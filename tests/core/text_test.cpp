#include "core/text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarnwick::text {
namespace {

struct LossyCase {
  std::string input;
  std::string expected;
};

// Cases by their input in test listings, not by their bytes (which include addresses and so
// change from one build to the next): printable ASCII as it is, every other byte as \xNN.
std::string escaped(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out + "\"";
}

void PrintTo(const LossyCase& c, std::ostream* out) {
  *out << escaped(c.input);
}

class Utf8LossyTest : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8LossyTest, ReplacesEachInvalidSequence) {
  EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8LossyTest,
    ::testing::Values(LossyCase{"plain", "plain"}, LossyCase{"\xC3\xA9t\xC3\xA9", "été"},
                      LossyCase{"a\xFF"
                                "b",
                                "a\uFFFDb"},
                      // A truncated three-byte sequence is one replacement, not two.
                      LossyCase{"\xE2\x82", "\uFFFD"},
                      // Overlong encoding of '/' and an encoded surrogate are invalid.
                      LossyCase{"\xC0\xAF", "\uFFFD\uFFFD"},
                      LossyCase{"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
                      LossyCase{"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
                      LossyCase{"\xF0\x9F\x98\x80", "😀"}));

TEST(Utf16Test, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::u16string lone_high{u'a', char16_t(0xD83D), u'b'};
  const std::u16string lone_low{char16_t(0xDE00), u'x'};
  const std::u16string reversed{char16_t(0xDE00), char16_t(0xD83D)};
  EXPECT_EQ(utf16_to_utf8(lone_high), "a\uFFFDb");
  EXPECT_EQ(utf16_to_utf8(lone_low), "\uFFFDx");
  EXPECT_EQ(utf16_to_utf8(reversed), "\uFFFD\uFFFD");
  EXPECT_EQ(utf16_to_utf8(u"Grüße 😀"), "Grüße 😀");
}

TEST(Utf16Test, RoundTripAndLength) {
  for (const std::string sample : {"", "abc", "Grüße", "日本語", "😀x😀"}) {
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(sample)), sample);
    EXPECT_EQ(utf16_length(sample), utf8_to_utf16(sample).size());
  }
  EXPECT_EQ(utf16_length("😀"), 2u);
  EXPECT_EQ(utf16_length("é"), 1u);
}

struct CutCase {
  std::string input;
  std::size_t limit;
  std::string bytes;        // cut_bytes
  std::string characters;   // first_chars
  std::string utf16_units;  // cut_utf16_units
};

void PrintTo(const CutCase& c, std::ostream* out) {
  *out << escaped(c.input) << " at " << c.limit;
}

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, NeverSplitsACharacter) {
  const CutCase& c = GetParam();
  EXPECT_EQ(cut_bytes(c.input, c.limit), c.bytes);
  EXPECT_EQ(first_chars(c.input, c.limit), c.characters);
  EXPECT_EQ(cut_utf16_units(c.input, c.limit), c.utf16_units);
}

INSTANTIATE_TEST_SUITE_P(Limits, CutTest,
                         ::testing::Values(CutCase{"hello", 3, "hel", "hel", "hel"},
                                           CutCase{"hello", 10, "hello", "hello", "hello"},
                                           CutCase{"héllo", 2, "h", "hé", "hé"},
                                           CutCase{"日本語", 4, "日", "日本語", "日本語"},
                                           CutCase{"a😀b", 2, "a", "a😀", "a"},
                                           CutCase{"a😀b", 3, "a", "a😀b", "a😀"},
                                           CutCase{"", 5, "", "", ""},
                                           CutCase{"abc", 0, "", "", ""}));

TEST(LowerTest, IsUnicodeNotAsciiOnly) {
  EXPECT_EQ(to_lower("TRANSLATION"), "translation");
  EXPECT_EQ(to_lower("ÄÖÜ"), "äöü");
  EXPECT_EQ(to_lower("ΣΟΦΟΣ"), "σοφος");  // final sigma
  EXPECT_EQ(to_lower("İ"), "i̇");          // dotted capital I keeps its dot as a mark
  EXPECT_EQ(to_lower("ПРИВЕТ"), "привет");
}

TEST(TrimTest, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim("  abc \t\n"), "abc");
  EXPECT_EQ(trim("\u00A0\u2003abc\u3000"), "abc");
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_EQ(trim("\u2028\u00A0 "), "");
  EXPECT_EQ(trim("\u200Babc"), "\u200Babc");  // zero width space is not white space
}

}  // namespace
}  // namespace tarnwick::text
