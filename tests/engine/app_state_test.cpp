#include "engine/app_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarnwick::engine {
namespace {

TEST(AppStateTest, StartsWithTheDefaults) {
  AppState state;
  const Settings settings = state.settings();
  EXPECT_TRUE(settings.appEnabled);
  EXPECT_EQ(settings.provider, "gemini");
  EXPECT_EQ(settings.model, "gemini-2.5-flash");
  EXPECT_EQ(settings.shortcut, "CommandOrControl+Alt+T");
  EXPECT_EQ(settings.popupShortcut, "CommandOrControl+Alt+P");
  EXPECT_EQ(settings.terminalShortcut, "CommandOrControl+Alt+Shift+T");
  EXPECT_EQ(settings.enhanceShortcut, "CommandOrControl+Alt+E");
  EXPECT_EQ(settings.sourceLang, "auto");
  EXPECT_EQ(settings.targetLang, "en");
  EXPECT_EQ(settings.apiKeys, default_api_keys());
  EXPECT_EQ(settings.apiKeys.size(), 6u);
  EXPECT_EQ(settings.customBaseUrl, "");
  EXPECT_EQ(settings.customModel, "");
  EXPECT_EQ(settings.customHttpKeyOrigin, "");
  EXPECT_EQ(state.runtime(), Runtime{});
}

TEST(AppStateTest, SetProviderSelectsTheCatalogueDefaultModel) {
  const std::pair<const char*, const char*> cases[] = {
      {"openrouter", "meta-llama/llama-3.3-70b-instruct:free"},
      {"groq", "llama-3.3-70b-versatile"},
      {"server", ""},
      // Unknown keys are kept (a newer version's record survives) with "the default model".
      {"mistral", ""},
  };
  for (const auto& [key, model] : cases) {
    SCOPED_TRACE(key);
    AppState state;
    state.setProvider(key);
    EXPECT_EQ(state.settings().provider, key);
    EXPECT_EQ(state.settings().model, model);
  }
}

TEST(AppStateTest, SetApiKeyStoresUnderTheSelectedProviderOnly) {
  AppState state;
  state.setApiKey("AIza-one");
  state.setProvider("groq");
  state.setApiKey("gsk_two");
  state.setProvider("mistral");
  state.setApiKey("ms-three");
  state.setProvider("groq");
  state.setApiKey(std::nullopt);
  const ApiKeys keys = state.settings().apiKeys;
  EXPECT_EQ(keys.at("gemini"), "AIza-one");
  EXPECT_EQ(keys.at("groq"), std::nullopt);
  EXPECT_EQ(keys.at("mistral"), "ms-three");
  EXPECT_EQ(keys.at("openai"), std::nullopt);
}

TEST(AppStateTest, SwapLanguagesExchangesUnlessTheSourceIsAuto) {
  AppState state;
  int notified = 0;
  state.subscribe([&](AppState::Change) { ++notified; });
  state.swapLanguages();
  EXPECT_EQ(state.settings().sourceLang, "auto");
  EXPECT_EQ(state.settings().targetLang, "en");
  EXPECT_EQ(notified, 0);

  state.setText(&Settings::sourceLang, "id");
  state.swapLanguages();
  EXPECT_EQ(state.settings().sourceLang, "en");
  EXPECT_EQ(state.settings().targetLang, "id");
}

TEST(AppStateTest, RuntimeSettersErrorsResetAndClear) {
  AppState state;
  const Translation last{"halo", "hello", "id", "en"};
  state.setTranslating(true);
  state.setEnhancing(true);
  state.setTranslation(last);
  state.setError(std::nullopt);
  EXPECT_EQ(state.runtime().translationStatus, TranslationStatus::Error);
  EXPECT_EQ(state.runtime().error, std::nullopt);

  state.setError("Rate limit exceeded. Please try again later.");
  state.reset();
  Runtime runtime = state.runtime();
  EXPECT_FALSE(runtime.isTranslating);
  EXPECT_FALSE(runtime.isEnhancing);
  EXPECT_EQ(runtime.translationStatus, TranslationStatus::Idle);
  EXPECT_EQ(runtime.error, std::nullopt);
  EXPECT_EQ(runtime.currentTranslation, last);

  state.setError("boom");
  state.clearTranslation();
  runtime = state.runtime();
  EXPECT_EQ(runtime.currentTranslation, std::nullopt);
  EXPECT_EQ(runtime.error, std::nullopt);
  EXPECT_EQ(runtime.translationStatus, TranslationStatus::Idle);
}

TEST(AppStateTest, CancelTranslationSignalsTheStoredHandleOnly) {
  AppState state;
  state.setError("earlier failure");
  int notified = 0;
  state.subscribe([&](AppState::Change) { ++notified; });
  state.cancelTranslation();
  EXPECT_EQ(state.runtime().error, "earlier failure");
  EXPECT_EQ(state.runtime().translationStatus, TranslationStatus::Error);
  EXPECT_EQ(notified, 0);

  auto handle = std::make_shared<CancelToken>();
  state.setAbortController(handle);
  state.setTranslating(true);
  state.setEnhancing(true);
  state.setTranslationStatus(TranslationStatus::Translating);
  // The handle's listeners may read the state: the lock is no longer held when it is signalled.
  bool was_translating = true;
  handle->add_listener([&] { was_translating = state.runtime().isTranslating; });
  state.cancelTranslation();
  EXPECT_TRUE(handle->cancelled());
  EXPECT_FALSE(was_translating);
  const Runtime runtime = state.runtime();
  EXPECT_EQ(runtime.abortController, nullptr);
  EXPECT_FALSE(runtime.isTranslating);
  EXPECT_FALSE(runtime.isEnhancing);
  EXPECT_EQ(runtime.translationStatus, TranslationStatus::Idle);
  EXPECT_EQ(runtime.error, "Cancelled");
}

TEST(AppStateTest, ObserversHearWhichPartChangedAndMayUseTheStateAgain) {
  AppState state;
  std::vector<std::pair<bool, bool>> changes;
  state.subscribe([&](AppState::Change change) {
    changes.emplace_back(change.settings, change.runtime);
    // Re-entering from an observer must not deadlock.
    if (state.settings().uiLanguage == "id")
      state.setText(&Settings::targetLang, "id");
  });
  state.setFlag(&Settings::soundEnabled, false);
  state.setFlag(&Settings::soundEnabled, false);  // no change, no notification
  state.setTranslationStatus(TranslationStatus::Copying);
  state.setText(&Settings::uiLanguage, "id");
  EXPECT_EQ(changes, (std::vector<std::pair<bool, bool>>{
                         {true, false}, {false, true}, {true, false}, {true, false}}));
  EXPECT_EQ(state.settings().targetLang, "id");
}

TEST(AppStateTest, SnapshotMirrorsTheStateWithoutKeys) {
  AppState state;
  state.setApiKey("AIza-secret-key");
  state.setTranslation(Translation{"halo", "hello", "id", "en"});
  state.setAbortController(std::make_shared<CancelToken>());
  const Json snapshot = state.snapshot();
  EXPECT_EQ(snapshot.dump().find("AIza-secret-key"), std::string::npos);
  EXPECT_EQ(snapshot["settings"]["apiKeys"]["gemini"], "***");
  EXPECT_EQ(snapshot["settings"]["apiKeys"]["groq"], nullptr);
  EXPECT_EQ(snapshot["settings"]["provider"], "gemini");
  EXPECT_EQ(snapshot["runtime"]["translationStatus"], "idle");
  EXPECT_EQ(snapshot["runtime"]["currentTranslation"]["translated"], "hello");
  EXPECT_EQ(snapshot["runtime"]["hasAbortController"], true);
  EXPECT_EQ(snapshot["server"]["serverAvailable"], false);
}

TEST(AppStateTest, OnlyOneOfManyThreadsTakesTheFlowGuard) {
  AppState state;
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      bool taken = false;
      state.update([&](State& s) {
        if (!s.runtime.isTranslating)
          taken = s.runtime.isTranslating = true;
      });
      if (taken)
        ++winners;
      state.setText(&Settings::sourceLang, "id");
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(winners, 1);
}

}  // namespace
}  // namespace tarnwick::engine
