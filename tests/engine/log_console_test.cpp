#include "engine/log_console.h"

#include <gtest/gtest.h>

#include "core/log.h"

namespace tarnwick::engine {
namespace {

TEST(ConsoleTest, KeepsTheNewest101LinesAndHandsOnEveryOne) {
  MemoryLog out;
  EngineLog log(out);
  std::int64_t now = 1'700'000'000'000;
  std::vector<ConsoleLine> sent;
  LogConsole console(
      log, [&](const ConsoleLine& line) { sent.push_back(line); }, [&] { return now++; });

  for (int i = 1; i <= 102; ++i)
    log.log("line " + std::to_string(i));

  const std::vector<ConsoleLine> kept = console.lines();
  ASSERT_EQ(kept.size(), LogConsole::kMaxLines);
  // The 102nd line pushed out the oldest.
  EXPECT_EQ(kept.front(), (ConsoleLine{2, 1'700'000'000'001, LogLevel::Log, "line 2"}));
  EXPECT_EQ(kept.back(), (ConsoleLine{102, 1'700'000'000'101, LogLevel::Log, "line 102"}));
  EXPECT_EQ(sent.size(), 102u);
  EXPECT_EQ(sent.back(), kept.back());
  // Standard output still gets every line as before.
  EXPECT_EQ(out.lines().size(), 102u);
}

TEST(ConsoleTest, LinesKeepTheirLevelAndNumbersGoOnAfterAClear) {
  MemoryLog out;
  EngineLog log(out);
  LogConsole console(log, nullptr, [] { return std::int64_t{42}; });
  log.warn("[Settings] careful");
  log.error("[AutoSave] Failed: disk full");
  EXPECT_EQ(
      console_line_json(console.lines()[1]),
      (Json{
          {"seq", 2}, {"time", 42}, {"level", "error"}, {"text", "[AutoSave] Failed: disk full"}}));
  EXPECT_EQ(console.lines()[0].level, LogLevel::Warning);

  console.clear();
  EXPECT_TRUE(console.lines().empty());
  log.log("again");
  EXPECT_EQ(console.lines(), (std::vector<ConsoleLine>{{3, 42, LogLevel::Log, "again"}}));
}

}  // namespace
}  // namespace tarnwick::engine
