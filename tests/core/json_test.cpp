#include "core/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

std::string nested(std::size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"42", 0},
      {"{}", 1},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"({"a":"[[[[{{{{"})", 1},
      {R"(["\"[[[", "\\", [1]])", 2},
      {nested(64), 64},
      {"]]]][", 1},  // stray closers never go below zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(json_nesting_depth(c.text, 1000), c.depth) << c.text;
}

TEST(JsonDepth, StopsCountingPastTheLimit) {
  EXPECT_EQ(json_nesting_depth(nested(100000), 64), 65u);
}

TEST(ParseJson, TakesInputUpToTheLimitAndRefusesDeeperInputBeforeBuildingIt) {
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth)));
  EXPECT_FALSE(parse_json(nested(kMaxJsonDepth + 1)));

  const std::string deep = R"({"error":)" + nested(300000) + "}";
  const Result<Json> refused = parse_json(deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "JSON nested deeper than 64 levels");
  EXPECT_TRUE(parse_json_or_discarded(deep).is_discarded());
}

TEST(ParseJson, NamesInvalidInputWithoutRepeatingIt) {
  const Result<Json> refused = parse_json("{\"secret\": ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not valid JSON");
  EXPECT_TRUE(parse_json_or_discarded<OrderedJson>("nope").is_discarded());
  EXPECT_EQ(parse_json(R"({"a":[1,2]})").value()["a"][1], 2);
}

TEST(LoneSurrogateEscapes, OnlyEscapesOfHalfCharactersInsideStringsAreReplaced) {
  struct Case {
    std::string text;
    std::optional<std::string> replaced;
  };
  const std::vector<Case> cases = {
      {R"(["a\ud800"])", R"(["a\ufffd"])"},
      {R"(["\uDC00x"])", R"(["\ufffdx"])"},
      {R"({"\ud800":1})", R"({"\ufffd":1})"},
      {R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])"},
      {R"(["\ud800\u0041"])", R"(["\ufffd\u0041"])"},
      // Pairs, other escapes, an escaped backslash before "u", and text outside strings stay.
      {R"(["\ud83d\ude00", "\u00e9\n\"", "\\ud800"])", std::nullopt},
      {R"([1, true])", std::nullopt},
      // An escape cut short is the parser's to refuse.
      {R"(["\ud8)", std::nullopt},
      {R"(["\ud80g"])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(replace_lone_surrogate_escapes(c.text), c.replaced);
    if (c.replaced) {
      EXPECT_FALSE(parse_json_or_discarded(*c.replaced).is_discarded());
    }
  }
}

TEST(DumpJson, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  EXPECT_EQ(dump_json(Json("a\xFF"
                           "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
  EXPECT_EQ(dump_json(Json("\xC3\xA9\xFF"), /*ascii=*/true), R"("\u00e9\ufffd")");
}

}  // namespace
}  // namespace tarnwick
