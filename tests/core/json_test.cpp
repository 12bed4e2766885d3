#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tarnwick
