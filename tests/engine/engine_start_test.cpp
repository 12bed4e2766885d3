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

}  // namespace
}  // namespace tarnwick::engine
