/*
 * Reads scenario text into steps, attaching each expected record to the action above it, and
 * compares records loosely.
 */
#include "scenario.h"

#include <sstream>

namespace tarnwick::sim {

Result<std::vector<ScenarioStep>> parse_scenario(std::string_view text) {
  std::vector<ScenarioStep> steps;
  std::istringstream lines{std::string(text)};
  std::string line;
  // Counts skipped lines too, so errors give the line's place in the file.
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty() || line[0] == '#')
      continue;
    const std::string where = "line " + std::to_string(number);
    if (line.size() < 2 || (line[0] != '>' && line[0] != '<') || line[1] != ' ') {
      return fail(where + ": expected \"> action\", \"< record\" or \"# comment\"");
    }
    // With exceptions off, bad JSON comes back as a discarded value.
    Json value = Json::parse(line.substr(2), nullptr, false);
    if (value.is_discarded())
      return fail(where + ": not valid JSON");
    if (line[0] == '>') {
      steps.push_back({number, std::move(value), {}});
    } else if (steps.empty()) {
      return fail(where + ": an expected record before any action");
    } else {
      steps.back().expected.push_back(std::move(value));
    }
  }
  return steps;
}

bool matches(const Json& expected, const Json& actual) {
  // Scalars and arrays must be equal as a whole; only objects may carry extra members.
  if (!expected.is_object())
    return expected == actual;
  if (!actual.is_object())
    return false;
  for (const auto& [key, value] : expected.items()) {
    const auto found = actual.find(key);
    if (found == actual.end() || !matches(value, *found))
      return false;
  }
  return true;
}

}  // namespace tarnwick::sim
