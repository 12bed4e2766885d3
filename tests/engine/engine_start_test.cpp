#include "engine/engine.h"

#include <gtest/gtest.h>

#include "flow_fixture.h"

namespace tarnwick::engine {
namespace {

using Strings = std::vector<std::string>;

class EngineStartTest : public ::testing::Test {
 protected:
  Endpoints endpoints() {
    Endpoints endpoints = Endpoints::configured();
    endpoints.service = "http://service.test";
    return endpoints;
  }

  // Registrations and releases, in order.
  Strings registrations() const {
    Strings made;
    for (const Json& effect : program.recorder.effects()) {
      const std::string operation = effect.value("shortcut", "");
      if (operation == "register" || operation == "unregister")
        made.push_back(operation + " " + effect["accelerator"].get<std::string>());
    }
    return made;
  }

  VirtualClock clock;
  ManualFlowScheduler flows{clock};
  InlineExecutor commands;
  testing::FakeProgram program{clock, flows, commands, endpoints()};
};

TEST_F(EngineStartTest, TheDefaultsComeFirstThenTheStoredSettingsThenTheServerModels) {
  program.stores.place_file("settings.json",
                            {{"settings", {{"shortcut", "Control+Alt+K"}, {"targetLang", "id"}}}});
  program.engine.start();

  EXPECT_EQ(registrations(),
            (Strings{"register CommandOrControl+Alt+T", "register CommandOrControl+Alt+P",
                     "register CommandOrControl+Alt+Shift+T", "unregister CommandOrControl+Alt+T",
                     "register Control+Alt+K"}));
  EXPECT_EQ(program.engine.state.settings().targetLang, "id");
  const std::vector<Json> requests = program.recorder.of("http", "request");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["url"], "http://service.test/api/translate/status");
}

TEST_F(EngineStartTest, AStoredSwitchOffReleasesTheDefaults) {
  program.stores.place_file("settings.json", {{"settings", {{"appEnabled", false}}}});
  program.engine.start();
  EXPECT_TRUE(program.shortcuts.registered().empty());
  EXPECT_EQ(registrations().size(), 6u);
}

TEST_F(EngineStartTest, TheCustomServerIsAskedForItsModelsAtStartAndOnRequest) {
  program.stores.place_file("settings.json", {{"settings",
                                               {{"provider", "custom"},
                                                {"customBaseUrl", "http://localhost:11434/v1"},
                                                {"customModel", "llama3.2"}}}});
  fake::ProviderAnswer listed;
  listed.text = "llama3.2";
  program.provider.script({listed});
  program.engine.start();
  flows.run_due();
  const auto model_lists = [&] {
    Strings urls;
    for (const Json& request : program.recorder.of("http", "request")) {
      if (request["method"] == "GET" &&
          request["url"] != "http://service.test/api/translate/status")
        urls.push_back(request["url"]);
    }
    return urls;
  };
  EXPECT_EQ(model_lists(), (Strings{"http://localhost:11434/v1/models"}));
  EXPECT_EQ(program.engine.state.settings().model, "llama3.2");
  EXPECT_EQ(program.engine.state.snapshot()["custom"]["modelsStatus"], "listed");

  const auto call = [&](const char* command, Json args) {
    std::optional<Result<Json>> answer;
    program.dispatcher.call(host::Caller{std::string("settings")}, command, std::move(args),
                            [&](Result<Json> result) { answer = std::move(result); });
    ASSERT_TRUE(answer && answer->ok()) << command;
    EXPECT_TRUE(answer->value().is_null());
  };
  call("refresh_custom_models", Json::object());
  flows.run_due();
  EXPECT_EQ(model_lists().size(), 2u);

  // An address the user is typing is asked nothing; asking again commits it.
  program.engine.state.editCustomBaseUrl("http://gpu.lan:8000/v1");
  flows.advance(std::chrono::hours(1));
  EXPECT_EQ(model_lists().size(), 2u);
  EXPECT_EQ(program.engine.state.settings().customBaseUrl, "http://localhost:11434/v1");
  call("refresh_custom_models", Json::object());
  flows.run_due();
  EXPECT_EQ(model_lists(),
            (Strings{"http://localhost:11434/v1/models", "http://localhost:11434/v1/models",
                     "http://gpu.lan:8000/v1/models"}));
  EXPECT_EQ(program.engine.state.settings().customBaseUrl, "http://gpu.lan:8000/v1");
}

}  // namespace
}  // namespace tarnwick::engine
