#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tarnwick::sim {

// A scenario file: lines "> {action}" feed the simulator, lines "< {record}" expect its output,
// "#" starts a comment. Every output record must be expected, in order; an expected record
// matches when each of its members matches (objects recursively), so it may leave out members
// it does not care about.
struct ScenarioStep {
  int line = 0;
  Json action;
  std::vector<Json> expected;
};

Result<std::vector<ScenarioStep>> parse_scenario(std::string_view text);

bool matches(const Json& expected, const Json& actual);

}  // namespace tarnwick::sim
