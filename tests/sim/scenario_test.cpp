#include "scenario.h"

#include <gtest/gtest.h>

#include <sstream>

#include "simulator.h"

namespace tarnwick::sim {
namespace {

TEST(ScenarioTest, ExpectedRecordsMatchTheMembersTheyName) {
  const Json actual = {{"shell", "create_window"},
                       {"label", "popup"},
                       {"t", 0},
                       {"spec", {{"width", 480.0}, {"title", "Translation"}}}};
  EXPECT_TRUE(matches({{"shell", "create_window"}}, actual));
  EXPECT_TRUE(matches({{"spec", {{"title", "Translation"}}}}, actual));
  EXPECT_FALSE(matches({{"spec", {{"title", "Tarnwick"}}}}, actual));
  EXPECT_FALSE(matches({{"error", "x"}}, actual));
  // Arrays and plain values compare whole.
  EXPECT_FALSE(matches({{"args", {"-NoProfile"}}}, {{"args", {"-NoProfile", "-Command"}}}));
  EXPECT_FALSE(matches(Json::object({{"a", 1}}), Json(1)));
}

TEST(ScenarioTest, ParsesActionsWithTheirRecordsAndRejectsStrayLines) {
  auto steps = parse_scenario("# comment\n> {\"start\": {}}\n< {\"started\": true}\n\n> {}\n");
  ASSERT_TRUE(steps.ok());
  ASSERT_EQ(steps.value().size(), 2u);
  EXPECT_EQ(steps.value()[0].line, 2);
  const std::vector<Json> expected{Json{{"started", true}}};
  EXPECT_EQ(steps.value()[0].expected, expected);
  EXPECT_TRUE(steps.value()[1].expected.empty());

  struct Bad {
    const char* text;
    const char* error;
  };
  for (const Bad& bad :
       {Bad{"< {}\n", "line 1: an expected record before any action"},
        Bad{"> {\n", "line 1: not valid JSON"},
        Bad{">{}\n", "line 1: expected \"> action\", \"< record\" or \"# comment\""}}) {
    auto parsed = parse_scenario(bad.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), bad.error);
  }
}

TEST(SimulatorTest, MalformedActionsAreReportedAndChangeNothing) {
  std::vector<Json> records;
  Simulator simulator([&](const Json& record) { records.push_back(record); });
  std::istringstream input(
      "not json\n"
      "[1]\n"
      "{\"advance\": -5}\n"
      "{\"advance\": \"soon\"}\n"
      "{\"foreground\": 1, \"advance\": 5}\n"
      "{\"add_window\": {\"hwnd\": 1, \"title\": 5}}\n"
      "{\"fail\": \"show_window\"}\n"
      "{\"poison\": \"NOTHING\"}\n");
  simulator.run_lines(input);
  ASSERT_EQ(records.size(), 8u);
  for (const Json& record : records) {
    EXPECT_TRUE(record.contains("invalid")) << record.dump();
    EXPECT_EQ(record["t"], 0);
  }
}

}  // namespace
}  // namespace tarnwick::sim
