#include "engine/start_at_login.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "platform/fake/fake_autostart.h"

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;

class StartAtLoginTest : public ::testing::Test {
 protected:
  fake::Recorder recorder;
  fake::FakeAutostart autostart{recorder};
  VirtualClock clock;
  ManualFlowScheduler scheduler{clock};
  testing::LogCapture capture;
  AppState state;
  StartAtLogin start_at_login{state, autostart, scheduler, clock, capture.log};
};

TEST_F(StartAtLoginTest, TheSystemsAnswer100msAfterTheStartWinsOverTheStoredValue) {
  for (const bool registered : {true, false}) {
    SCOPED_TRACE(registered);
    autostart.set_enabled(registered);
    state.setFlag(&Settings::autoStart, !registered);  // as loaded
    recorder.clear();
    start_at_login.start();
    scheduler.advance(99ms);
    EXPECT_TRUE(recorder.effects().empty());
    scheduler.advance(1ms);
    EXPECT_EQ(recorder.effects(), (std::vector<Json>{{{"autostart", "is_enabled"}}}));
    EXPECT_EQ(state.settings().autoStart, registered);
    EXPECT_EQ(capture.lines().back(),
              (LogLine{LogLevel::Log, std::string("[Settings] OS Autostart status: ") +
                                          (registered ? "true" : "false")}));
  }
}

TEST_F(StartAtLoginTest, AFailedQueryLeavesTheLoadedValue) {
  autostart.failures().set("is_enabled", "registry unavailable");
  state.setFlag(&Settings::autoStart, true);
  start_at_login.start();
  scheduler.advance(1s);
  EXPECT_TRUE(state.settings().autoStart);
  EXPECT_EQ(capture.lines().back(),
            (LogLine{LogLevel::Error,
                     "[Settings] Failed to check autostart status: registry unavailable"}));
}

TEST_F(StartAtLoginTest, AChangeRegistersFirstAndSetsTheFieldWhenThatWorked) {
  ASSERT_TRUE(start_at_login.change(true));
  EXPECT_TRUE(autostart.enabled());
  EXPECT_TRUE(state.settings().autoStart);
  ASSERT_TRUE(start_at_login.change(false));
  EXPECT_FALSE(autostart.enabled());
  EXPECT_FALSE(state.settings().autoStart);
  EXPECT_EQ(recorder.effects(),
            (std::vector<Json>{{{"autostart", "enable"}}, {{"autostart", "disable"}}}));
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{
                "[Settings] Auto Start: true", "[Settings] Autostart enabled in OS",
                "[Settings] Auto Start: false", "[Settings] Autostart disabled in OS"}));
}

TEST_F(StartAtLoginTest, AFailedChangeKeepsTheFieldAndPassesTheErrorOn) {
  autostart.failures().set("enable", "access denied");
  const Result<void> changed = start_at_login.change(true);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "access denied");
  EXPECT_FALSE(state.settings().autoStart);
  EXPECT_FALSE(autostart.enabled());
  EXPECT_EQ(capture.lines(),
            (std::vector<LogLine>{
                {LogLevel::Log, "[Settings] Auto Start: true"},
                {LogLevel::Error, "[Settings] Failed to change autostart: access denied"}}));
}

}  // namespace
}  // namespace tarnwick::engine
