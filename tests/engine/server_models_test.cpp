#include "engine/server_models.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "loopback_server.h"
#include "platform_http_client.h"

namespace tarnwick::engine {
namespace {

using testing::Reply;

const char* kTwoModels =
    R"({"fallbackEnabled":true,"models":[{"id":"m-fast","name":"Fast"},{"id":"m-good","name":"Good"}],"defaultModel":"m-fast"})";

class ServerModelsTest : public ::testing::Test {
 protected:
  testing::LoopbackServer server;
  testing::PlatformHttpClient http;
  testing::LogCapture capture;
  AppState state;
  ServerModelList list{http, testing::loopback_endpoints(server.url()), state, capture.log};
};

TEST_F(ServerModelsTest, AUsableListMakesTheServerSelectableAndPicksItsDefaultModel) {
  state.setProvider("server");
  server.script({{200, {}, kTwoModels}});
  list.fetch();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/translate/status");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, "");

  const ServerModels expected{{{"m-fast", "Fast"}, {"m-good", "Good"}}, "m-fast", true};
  EXPECT_EQ(state.server(), expected);
  EXPECT_EQ(state.settings().model, "m-fast");
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"[ServerModels] Available: 2 Default: m-fast",
                                      "[Settings] Auto-selecting server default model: m-fast"}));
}

TEST_F(ServerModelsTest, UnusableAnswersChangeNothingAndLogNothing) {
  const Reply cases[] = {
      {200, {}, R"({"fallbackEnabled":false,"models":[{"id":"m","name":"M"}],"defaultModel":"m"})"},
      {200, {}, R"({"fallbackEnabled":true,"models":[],"defaultModel":"m"})"},
      {503, {}, kTwoModels},
  };
  for (const Reply& reply : cases) {
    SCOPED_TRACE(reply.body);
    server.script({reply});
    list.fetch();
    EXPECT_EQ(state.server(), ServerModels{});
    EXPECT_TRUE(capture.lines().empty());
  }
}

TEST_F(ServerModelsTest, AnUnreachableOrGarbledServiceIsLoggedOnce) {
  server.script({{200, {}, "<html>"}});
  list.fetch();
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"[ServerModels] Server not available"}));

  capture.clear();
  Endpoints closed = testing::loopback_endpoints(testing::closed_url());
  ServerModelList unreachable(http, closed, state, capture.log);
  unreachable.fetch();
  closed.service = "";
  ServerModelList unconfigured(http, closed, state, capture.log);
  unconfigured.fetch();
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"[ServerModels] Server not available",
                                                       "[ServerModels] Server not available"}));
  EXPECT_EQ(state.server(), ServerModels{});
}

TEST_F(ServerModelsTest, TheDefaultModelIsChosenWheneverTheServerModelIsMissing) {
  state.setServerModels({{{"m-fast", "Fast"}, {"m-good", "Good"}}, "m-fast", true});
  EXPECT_EQ(state.settings().model, "gemini-2.5-flash");  // another provider: untouched

  state.setProvider("server");
  EXPECT_EQ(state.settings().model, "m-fast");
  state.setModel("m-good");
  EXPECT_EQ(state.settings().model, "m-good");
  state.setModel("retired-model");
  EXPECT_EQ(state.settings().model, "m-fast");
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"[Settings] Auto-selecting server default model: m-fast",
                                      "[Settings] Auto-selecting server default model: m-fast"}));
}

}  // namespace
}  // namespace tarnwick::engine
