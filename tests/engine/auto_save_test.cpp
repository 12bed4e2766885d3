#include "engine/auto_save.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "platform/fake/fake_secrets.h"
#include "platform/fake/fake_store.h"

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;

struct SaveStep {
  Millis at;
  SaveStatus status;
  bool operator==(const SaveStep&) const = default;
};

void PrintTo(const SaveStep& step, std::ostream* out) {
  *out << step.at.count() << "ms " << save_status_name(step.status);
}

// A real persistence over the in-memory store; the delays run on virtual time.
class AutoSaveTest : public ::testing::Test {
 protected:
  std::optional<OrderedJson> saved_record() const {
    const auto file = stores.file("settings.json");
    if (!file)
      return std::nullopt;
    return (*file)["settings"];
  }
  std::size_t saves() const { return recorder.of("store", "save").size(); }

  fake::Recorder recorder;
  fake::FakeStoreService stores{recorder};
  fake::FakeSecretProtection secrets;
  testing::LogCapture capture;
  AppState state;
  SettingsPersistence persistence{state, stores, secrets, capture.log};
  VirtualClock clock;
  ManualFlowScheduler scheduler{clock};
  std::vector<SaveStep> steps;
  AutoSave auto_save{
      state, persistence, scheduler,
      clock, capture.log, [this](SaveStatus status) { steps.push_back({clock.now(), status}); }};
};

TEST_F(AutoSaveTest, NothingIsSavedBeforeTheStartThenTheRecordAsLoaded500msAfterIt) {
  state.setText(&Settings::targetLang, "de");  // the load applying the stored record
  scheduler.advance(10s);
  EXPECT_EQ(saves(), 0u);
  EXPECT_FALSE(saved_record());

  auto_save.start();
  scheduler.advance(499ms);
  EXPECT_EQ(saves(), 0u);
  scheduler.advance(1ms);
  EXPECT_EQ(saves(), 1u);
  EXPECT_EQ((*saved_record())["targetLang"], "de");
  EXPECT_TRUE(capture.any_contains("[AutoSave] Settings saved"));
  scheduler.advance(5s);
  EXPECT_EQ(steps, (std::vector<SaveStep>{{10500ms, SaveStatus::Saving},
                                          {10500ms, SaveStatus::Saved},
                                          {12000ms, SaveStatus::Idle}}));
  EXPECT_EQ(saves(), 1u);
}

TEST_F(AutoSaveTest, TwoChanges300msApartGiveOneSave500msAfterTheSecond) {
  auto_save.start();
  scheduler.advance(3s);  // the first save and its "saved" are over
  steps.clear();
  const std::size_t before = saves();

  state.setFlag(&Settings::soundEnabled, false);  // at 3000 ms
  scheduler.advance(300ms);
  state.setText(&Settings::targetLang, "ja");  // at 3300 ms
  scheduler.advance(5s);

  EXPECT_EQ(saves(), before + 1);
  EXPECT_EQ(steps, (std::vector<SaveStep>{{3800ms, SaveStatus::Saving},
                                          {3800ms, SaveStatus::Saved},
                                          {5300ms, SaveStatus::Idle}}));
  EXPECT_EQ((*saved_record())["soundEnabled"], false);
  EXPECT_EQ((*saved_record())["targetLang"], "ja");
}

TEST_F(AutoSaveTest, OnlyChangesOfTheRecordSave) {
  auto_save.start();
  scheduler.advance(3s);
  const std::size_t before = saves();
  state.setTranslating(true);
  state.setTranslationStatus(TranslationStatus::Copying);
  state.setServerModels({{{"m", "M"}}, "m", true});
  state.setText(&Settings::targetLang, "en");  // unchanged value: no change at all
  scheduler.advance(3s);
  EXPECT_EQ(saves(), before);
}

TEST_F(AutoSaveTest, ASaveWhileSavedShowsCutsTheSavedShort) {
  auto_save.start();
  scheduler.advance(1000ms);  // first save at 500, "saved" until 2000
  state.setFlag(&Settings::enhanceEnabled, true);
  scheduler.advance(5s);
  EXPECT_EQ(steps, (std::vector<SaveStep>{{500ms, SaveStatus::Saving},
                                          {500ms, SaveStatus::Saved},
                                          {1500ms, SaveStatus::Saving},
                                          {1500ms, SaveStatus::Saved},
                                          {3000ms, SaveStatus::Idle}}));
}

TEST_F(AutoSaveTest, FlushingSavesAWaitingChangeAtOnceAndOnlyOnce) {
  auto_save.start();
  scheduler.advance(3s);
  const std::size_t before = saves();
  auto_save.flush();  // nothing waits
  EXPECT_EQ(saves(), before);

  state.setText(&Settings::targetLang, "ko");  // then the program quits 100 ms later
  scheduler.advance(100ms);
  auto_save.flush();
  EXPECT_EQ(saves(), before + 1);
  EXPECT_EQ((*saved_record())["targetLang"], "ko");
  scheduler.advance(5s);
  EXPECT_EQ(saves(), before + 1);
}

TEST_F(AutoSaveTest, AFailedSaveIsLoggedGoesBackToIdleAndTheNextChangeTriesAgain) {
  stores.failures().set("save", "disk full");
  auto_save.start();
  scheduler.advance(1s);
  EXPECT_EQ(steps, (std::vector<SaveStep>{{500ms, SaveStatus::Saving}, {500ms, SaveStatus::Idle}}));
  EXPECT_EQ(capture.lines().back(), (LogLine{LogLevel::Error, "[AutoSave] Failed: disk full"}));
  EXPECT_EQ(auto_save.status(), SaveStatus::Idle);
  EXPECT_FALSE(saved_record());

  stores.failures().clear("save");
  state.setModel("gemini-2.5-pro");
  scheduler.advance(500ms);
  EXPECT_EQ((*saved_record())["model"], "gemini-2.5-pro");
  EXPECT_EQ(auto_save.status(), SaveStatus::Saved);
}

TEST_F(AutoSaveTest, AKeyThatCannotBeProtectedShowsInTheStatusWhileTheRestIsSaved) {
  secrets.failures().set("protect", "keyring locked");
  state.setApiKey("AIza-new");
  auto_save.start();
  scheduler.advance(500ms);
  state.setText(&Settings::targetLang, "de");
  scheduler.advance(3s);
  EXPECT_EQ(steps, (std::vector<SaveStep>{{500ms, SaveStatus::Saving},
                                          {500ms, SaveStatus::KeyNotSaved},
                                          {1000ms, SaveStatus::Saving},
                                          {1000ms, SaveStatus::KeyNotSaved},
                                          {2500ms, SaveStatus::Idle}}));
  EXPECT_EQ((*saved_record())["targetLang"], "de");
  EXPECT_EQ((*saved_record())["apiKeys"]["gemini"], nullptr);
  int told = 0;
  for (const LogLine& line : capture.lines())
    told += line.text.starts_with("[Settings] Could not protect the gemini API key") ? 1 : 0;
  EXPECT_EQ(told, 1);

  secrets.failures().clear("protect");
  steps.clear();
  state.setText(&Settings::targetLang, "fr");
  scheduler.advance(3s);
  EXPECT_EQ(steps, (std::vector<SaveStep>{{4000ms, SaveStatus::Saving},
                                          {4000ms, SaveStatus::Saved},
                                          {5500ms, SaveStatus::Idle}}));
  EXPECT_TRUE((*saved_record())["apiKeys"]["gemini"].contains("protected"));
}

}  // namespace
}  // namespace tarnwick::engine
