#include "engine/settings_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>

#include "host/settings_window.h"
#include "log_capture.h"
#include "platform/fake/fake_autostart.h"
#include "platform/fake/fake_secrets.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_store.h"

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;

// No request leaves: the key check is not what these tests look at.
class NoHttp final : public HttpClient {
 public:
  HttpResult send(const HttpRequest&, CancelToken*) override {
    return HttpFailure{HttpFailure::Kind::Connection, "no network in this test"};
  }
};

class SettingsSessionTest : public ::testing::Test {
 protected:
  SettingsSessionTest() { register_settings_commands(dispatcher, session); }

  Result<Json> call(const char* window, std::string_view command, Json args = Json::object()) {
    std::optional<Result<Json>> answer;
    // No window: the program itself.
    dispatcher.call(window ? host::Caller{std::string(window)} : host::program_caller(), command,
                    args, [&](Result<Json> result) { answer = std::move(result); });
    return answer.value_or(fail("no answer"));
  }
  // What the settings page heard: these events are for no other.
  std::vector<Json> events(const std::string& name) const {
    std::vector<Json> payloads;
    for (const Json& effect : recorder.of("shell", "emit")) {
      EXPECT_EQ(effect.value("label", ""), host::kSettingsLabel) << effect.dump();
      if (effect["event"] == name)
        payloads.push_back(effect["payload"]);
    }
    return payloads;
  }

  fake::Recorder recorder;
  fake::FakeShell shell{recorder};
  fake::FakeStoreService stores{recorder};
  fake::FakeSecretProtection secrets;
  fake::FakeAutostart autostart{recorder};
  testing::LogCapture capture;
  AppState state;
  SettingsPersistence persistence{state, stores, secrets, capture.log};
  NoHttp http;
  VirtualClock clock;
  ManualFlowScheduler scheduler{clock};
  TranslationClient client{http, clock, capture.log};
  SettingsSession session{{state, persistence, client, autostart, shell, scheduler, clock,
                           capture.log, capture.out, "https://tarnwick.app"},
                          [] { return std::int64_t{1'767'258'000'000}; }};
  InlineExecutor executor;
  host::Dispatcher dispatcher{executor, host::default_capability()};
};

TEST_F(SettingsSessionTest, EveryLogLineIsKeptAndSentToTheViews) {
  capture.log.warn("[Settings] first");
  capture.log.log("[Settings] second");
  const Json first{
      {"seq", 1}, {"time", 1'767'258'000'000}, {"level", "warning"}, {"text", "[Settings] first"}};
  EXPECT_EQ(events("console-line").front(), first);

  const Result<Json> lines = call("settings", "get_console_lines");
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines.value().size(), 2u);
  EXPECT_EQ(lines.value()[0], first);
  EXPECT_EQ(lines.value()[1]["text"], "[Settings] second");

  ASSERT_TRUE(call("settings", "clear_console"));
  EXPECT_EQ(call("settings", "get_console_lines").value(), Json::array());
}

TEST_F(SettingsSessionTest, TheSettingsPageWritesItsOwnLinesIntoTheLog) {
  ASSERT_TRUE(call("settings", "write_log",
                   {{"level", "error"}, {"text", "Could not open website: refused"}}));
  EXPECT_EQ(capture.lines().back(), (LogLine{LogLevel::Error, "Could not open website: refused"}));
  EXPECT_EQ(capture.out.lines().back(), "Could not open website: refused");

  struct Case {
    const char* window;
    Json args;
    std::string error;
  };
  const std::vector<Case> refused = {
      {"popup",
       {{"level", "log"}, {"text", "x"}},
       "command write_log is not allowed to the popup window"},
      {nullptr,
       {{"level", "log"}, {"text", "x"}},
       "command write_log must be called from a window"},
      {"settings",
       {{"level", "debug"}, {"text", "x"}},
       "invalid argument \"level\" for command write_log: expected \"log\", \"warning\" or "
       "\"error\""},
  };
  capture.clear();
  for (const Case& c : refused) {
    const Result<Json> answer = call(c.window, "write_log", c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SettingsSessionTest, LinesWrittenInQuickSuccessionKeepTheirOrderUnderTheWorkerPool) {
  WorkerPool pool{4};
  host::Dispatcher pooled{pool, host::default_capability()};
  register_settings_commands(pooled, session);
  constexpr int kLines = 300;
  std::vector<std::string> expected;
  std::atomic<int> answered = 0;
  std::promise<void> all_answered;
  // As the page's messages arrive: one after another, from one thread.
  for (int i = 0; i < kLines; ++i) {
    expected.push_back("[Settings] line " + std::to_string(i));
    pooled.call(host::Caller{"settings"}, "write_log",
                {{"level", "log"}, {"text", expected.back()}}, [&](Result<Json> answer) {
                  EXPECT_TRUE(answer) << answer.error();
                  if (++answered == kLines)
                    all_answered.set_value();
                });
  }
  ASSERT_EQ(all_answered.get_future().wait_for(10s), std::future_status::ready);
  const auto written = [](const std::string& text) { return text.starts_with("[Settings] line"); };
  std::vector<std::string> logged;
  std::ranges::copy_if(capture.texts(), std::back_inserter(logged), written);
  EXPECT_EQ(logged, expected);
  std::vector<std::string> sent;
  for (const Json& line : events("console-line")) {
    if (written(line["text"]))
      sent.push_back(line["text"]);
  }
  EXPECT_EQ(sent, expected);
}

TEST_F(SettingsSessionTest, ALineThatCannotBeSentIsReportedOutsideTheConsole) {
  shell.failures().set("emit", "no web view");
  capture.log.log("[App] hello");
  // Reported once on standard output, not logged again (which would fail again, without end).
  EXPECT_EQ(capture.out.lines(),
            (std::vector<std::string>{
                "[App] hello", "[Console] Could not send a line to the views: no web view"}));
  EXPECT_EQ(session.console.lines().size(), 1u);
}

TEST_F(SettingsSessionTest, TheSaveAndKeyCheckStatusAreSentAndCanBeAskedFor) {
  EXPECT_EQ(call("settings", "get_settings_status").value(),
            (Json{{"saveStatus", "idle"}, {"keyCheck", "idle"}, {"keyCheckProblem", nullptr}}));
  session.start();
  scheduler.advance(500ms);
  const std::vector<Json> sent = events("settings-status");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0],
            (Json{{"saveStatus", "saving"}, {"keyCheck", "idle"}, {"keyCheckProblem", nullptr}}));
  EXPECT_EQ(sent[1],
            (Json{{"saveStatus", "saved"}, {"keyCheck", "idle"}, {"keyCheckProblem", nullptr}}));
  EXPECT_EQ(call("settings", "get_settings_status").value()["saveStatus"], "saved");
}

// Everything at once, on virtual time: a member of the wrong type, a keyring that is locked at
// start and stays so (no key can be read or protected), and the user's changes. The first save
// keeps what was stored and saves the rest; the views hear that a key was not saved.
TEST_F(SettingsSessionTest, ALockedKeyringAndAWrongTypedMemberLoseNothingStored) {
  const std::string stored_key = secrets.protect("AIza-stored").value();
  const OrderedJson stored_keys = {{"gemini", {{"protected", stored_key}}}};
  stores.place_file("settings.json", {{"settings",
                                       {{"soundEnabled", "off"},
                                        {"apiKeys", stored_keys},
                                        {"targetLang", "fr"},
                                        {"theme", "teal"}}}});
  secrets.failures().set("unprotect", "keyring locked");
  secrets.failures().set("protect", "keyring locked");
  persistence.loadSettings();
  session.start();
  scheduler.advance(100ms);
  state.setText(&Settings::targetLang, "de");
  state.setProvider("groq");
  state.setApiKey("gsk-typed");
  scheduler.advance(500ms);

  const OrderedJson saved = stores.file("settings.json").value()["settings"];
  EXPECT_EQ(saved["soundEnabled"], "off");
  EXPECT_EQ(saved["theme"], "teal");
  EXPECT_EQ(saved["targetLang"], "de");
  EXPECT_EQ(saved["provider"], "groq");
  EXPECT_EQ(saved["apiKeys"]["gemini"], stored_keys["gemini"]);
  EXPECT_EQ(saved["apiKeys"]["groq"], nullptr);
  EXPECT_EQ(stores.file("settings.json")->dump().find("gsk-typed"), std::string::npos);
  // The keyring keeps the stored key's item.
  EXPECT_TRUE(secrets.released().empty());
  EXPECT_EQ(events("settings-status").back()["saveStatus"], "key-not-saved");
  EXPECT_TRUE(capture.any_contains(
      "[Settings] Could not read the stored gemini API key; it stays stored as it is: keyring "
      "locked"));
  EXPECT_TRUE(
      capture.any_contains("[Settings] Could not protect the groq API key; the file keeps what "
                           "it held for it: keyring locked"));
}

TEST_F(SettingsSessionTest, StartAtLoginThroughTheServiceCommands) {
  session.start();
  scheduler.advance(100ms);
  EXPECT_EQ(recorder.of("autostart", "is_enabled").size(), 1u);

  ASSERT_TRUE(call("settings", "autostart.enable"));
  EXPECT_TRUE(state.settings().autoStart);
  // (No view asks; the engine does, by itself.)
  EXPECT_EQ(call(nullptr, "autostart.is_enabled").value(), true);

  autostart.failures().set("disable", "access denied");
  const Result<Json> refused = call("settings", "autostart.disable");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "access denied");
  EXPECT_TRUE(state.settings().autoStart);

  autostart.failures().set("is_enabled", "registry unavailable");
  EXPECT_EQ(call(nullptr, "autostart.is_enabled").error(), "registry unavailable");
}

TEST_F(SettingsSessionTest, TheCatalogueListsTheProvidersInOrderWithTheWebsite) {
  const Result<Json> catalogue = call("settings", "get_catalogue");
  ASSERT_TRUE(catalogue) << catalogue.error();
  std::vector<std::string> keys;
  for (const Json& provider : catalogue.value()["providers"])
    keys.push_back(provider["key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"server", "openai", "openrouter", "groq", "gemini",
                                            "custom"}));
  const Json& groq = catalogue.value()["providers"][3];
  EXPECT_EQ(groq["name"], "Groq (Free & Fast)");
  EXPECT_EQ(groq["keyPlaceholder"], "gsk_...");
  EXPECT_EQ(groq["defaultModel"], "llama-3.3-70b-versatile");
  EXPECT_EQ(groq["models"][1],
            (Json{{"id", "llama-3.1-8b-instant"}, {"name", "Llama 3.1 8B (Fast)"}}));
  EXPECT_EQ(catalogue.value()["providers"][0]["isServer"], true);
  EXPECT_EQ(catalogue.value()["website"], "https://tarnwick.app");
  const Json& custom = catalogue.value()["providers"][5];
  EXPECT_EQ(custom["name"], "Custom (OpenAI-compatible)");
  EXPECT_EQ(custom["isCustom"], true);
  EXPECT_EQ(groq["isCustom"], false);
  EXPECT_EQ(custom["models"], Json::array());
  EXPECT_EQ(catalogue.value()["customExamples"],
            (Json{{{"name", "Ollama"}, {"address", "http://localhost:11434/v1"}},
                  {{"name", "llama.cpp server"}, {"address", "http://localhost:8080/v1"}},
                  {{"name", "LM Studio"}, {"address", "http://localhost:1234/v1"}},
                  {{"name", "vLLM"}, {"address", "http://localhost:8000/v1"}}}));
}

}  // namespace
}  // namespace tarnwick::engine
