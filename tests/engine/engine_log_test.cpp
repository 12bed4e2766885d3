#include "engine/engine_log.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace tarnwick::engine {
namespace {

TEST(EngineLogTest, EachLineGoesToTheOutputAndToListenersWithItsLevel) {
  testing::LogCapture capture;
  capture.log.log("[Settings] Saved successfully");
  capture.log.warn("[Settings] Invalid shortcut \"T\", resetting to default");
  capture.log.error("Failed to save settings: disk full");

  EXPECT_EQ(capture.out.lines(),
            (std::vector<std::string>{"[Settings] Saved successfully",
                                      "[Settings] Invalid shortcut \"T\", resetting to default",
                                      "Failed to save settings: disk full"}));
  EXPECT_EQ(capture.lines(),
            (std::vector<LogLine>{
                {LogLevel::Log, "[Settings] Saved successfully"},
                {LogLevel::Warning, "[Settings] Invalid shortcut \"T\", resetting to default"},
                {LogLevel::Error, "Failed to save settings: disk full"}}));
  EXPECT_STREQ(level_name(LogLevel::Warning), "warning");
}

TEST(EngineLogTest, AListenerMayLogAndUnsubscribeItselfWhileBeingCalled) {
  MemoryLog out;
  EngineLog log(out);
  EngineLog::ListenerId id = 0;
  int calls = 0;
  id = log.subscribe([&](const LogLine& line) {
    ++calls;
    log.unsubscribe(id);
    log.log("echo " + line.text);
  });
  log.log("first");
  log.log("second");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"first", "echo first", "second"}));
}

}  // namespace
}  // namespace tarnwick::engine
