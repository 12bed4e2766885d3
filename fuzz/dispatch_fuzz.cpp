// Feeds arbitrary bytes to the bridge's message entry of the whole command surface, running on
// the fake backends: every input must be answered exactly once, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/bridge.h"
#include "sim_program.h"

namespace {

tarnwick::sim::SimProgram& program() {
  static tarnwick::sim::SimProgram* instance = [] {
    auto* created = new tarnwick::sim::SimProgram([](std::string_view) {});
    created->fakes.desktop.add_window(100, "Untitled - Notepad", 7);
    created->fakes.desktop.set_foreground(100);
    if (!created->start().ok())
      std::abort();
    return created;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarnwick::sim::SimProgram& sim = program();
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  int answers = 0;
  for (const char* window : {"settings", "popup", "loading"}) {
    tarnwick::host::handle_bridge_message(sim.dispatcher(), tarnwick::host::Caller{window}, message,
                                          [&](std::string) { ++answers; });
  }
  for (const tarnwick::host::Caller& caller :
       {tarnwick::host::Caller{}, tarnwick::host::program_caller()}) {
    tarnwick::host::handle_bridge_message(sim.dispatcher(), caller, message,
                                          [&](std::string) { ++answers; });
  }
  sim.run_background_work();
  if (answers != 5)
    std::abort();
  return 0;
}
