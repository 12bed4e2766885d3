// The controller's own time for one replace flow: the whole program on fakes and virtual time,
// so the fixed waits take no time and the provider answers at once. What is left is the work of
// the flow itself and of the host commands it calls.
#include <benchmark/benchmark.h>

#include "engine/controller.h"
#include "sim_program.h"

namespace {

using namespace std::chrono_literals;
using tarnwick::engine::Flow;

void BM_ReplaceFlow(benchmark::State& state) {
  tarnwick::sim::SimProgram program([](std::string_view) {});
  program.fakes.desktop.add_window(100, "Untitled - Notepad", 7);
  program.fakes.desktop.set_process(100, 100, "notepad.exe");
  program.fakes.desktop.set_foreground(100);
  program.engine().state.setApiKey("bench-key");
  tarnwick::fake::ProviderAnswer answer;
  answer.text = "Halo dunia";
  program.fakes.provider.script({answer});
  for (auto _ : state) {
    tarnwick::fake::FakeTextApps::App app;
    app.selection = "Hello world, this is the text the user selected.";
    program.fakes.apps.set_app(100, app);
    program.engine().controller.run(Flow::translate);
    // The delayed return to idle, so the next press is accepted.
    program.advance(2000ms);
    program.fakes.recorder.clear();
  }
  if (program.fakes.apps.app(100)->pasted != "Halo dunia")
    state.SkipWithError("the flow did not paste its result");
}
BENCHMARK(BM_ReplaceFlow)->Unit(benchmark::kMicrosecond);

}  // namespace
