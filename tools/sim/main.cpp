/*
 * Runs the simulator from the command line, either live on standard input or against a scenario
 * file. Both ways feed actions to one Simulator and differ in where its records go: straight to
 * standard output, or into a list compared after each step. The exit status is 0 for success, 1
 * for a difference and 2 for bad usage or a file that cannot be read or parsed.
 */
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "scenario.h"
#include "simulator.h"

namespace {

using tarnwick::Json;

// Flushes each record so that a program reading through a pipe gets it at once.
void print(const Json& record) {
  std::cout << record.dump() << '\n' << std::flush;
}

// Runs a scenario file and compares the records; prints the first difference.
int check(const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    std::cerr << path << ": cannot be read\n";
    return 2;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto steps = tarnwick::sim::parse_scenario(text.str());
  if (!steps) {
    std::cerr << path << ": " << steps.error() << '\n';
    return 2;
  }
  std::vector<Json> records;
  tarnwick::sim::Simulator simulator([&](const Json& record) { records.push_back(record); });
  for (const tarnwick::sim::ScenarioStep& step : steps.value()) {
    // Also drops whatever was emitted while the simulator was built. The simulator itself carries
    // its state from step to step.
    records.clear();
    simulator.handle(step.action);
    // Runs to the longer list, so missing and surplus records both count: two records against one
    // expected fail at i = 1.
    for (std::size_t i = 0; i < std::max(records.size(), step.expected.size()); ++i) {
      const bool have_actual = i < records.size();
      const bool have_expected = i < step.expected.size();
      if (have_actual && have_expected && tarnwick::sim::matches(step.expected[i], records[i])) {
        continue;
      }
      std::cerr << path << ":" << step.line << ": after " << step.action.dump() << "\n"
                << "  record " << i + 1
                << " expected: " << (have_expected ? step.expected[i].dump() : "(nothing more)")
                << "\n"
                << "  record " << i + 1
                << " actual:   " << (have_actual ? records[i].dump() : "(nothing more)") << "\n";
      return 1;
    }
  }
  std::cout << path << ": ok\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--check")
    return check(args[1]);
  if (!args.empty()) {
    std::cerr << "usage: tarnwick-sim            (actions on standard input, records out)\n"
                 "       tarnwick-sim --check FILE  (runs a scenario file)\n";
    return 2;
  }
  tarnwick::sim::Simulator simulator(print);
  simulator.run_lines(std::cin);
  return 0;
}
