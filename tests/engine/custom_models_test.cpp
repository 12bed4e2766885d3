#include "engine/custom_models.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "loopback_server.h"
#include "platform_http_client.h"

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::OpenAiApi;

TEST(ModelListAnswerTest, ReadsOpenAisShapeAndABareList) {
  using Models = std::vector<Model>;
  const struct {
    const char* name;
    std::string body;
    std::optional<Models> models;
  } cases[] = {
      {"OpenAI", R"({"object":"list","data":[{"id":"llama3.2","object":"model"},{"id":"qwen"}]})",
       Models{{"llama3.2", "llama3.2"}, {"qwen", "qwen"}}},
      {"bare list of models", R"([{"id":"a"},{"id":"b","name":"ignored"}])",
       Models{{"a", "a"}, {"b", "b"}}},
      {"bare list of names", R"(["a","b"])", Models{{"a", "a"}, {"b", "b"}}},
      {"unusable entries skipped", R"({"data":[{"name":"x"},{"id":""},{"id":3},{"id":"ok"}]})",
       Models{{"ok", "ok"}}},
      {"an id longer than 256 bytes is no model",
       R"({"data":[{"id":")" + std::string(257, 'm') + R"("},{"id":")" + std::string(256, 'm') +
           R"("}]})",
       Models{{std::string(256, 'm'), std::string(256, 'm')}}},
      {"empty list", R"({"data":[]})", std::nullopt},
      {"nothing usable", R"({"data":[{"name":"x"}]})", std::nullopt},
      {"no data", R"({"models":[{"id":"a"}]})", std::nullopt},
      {"not JSON", "<html>Not Found</html>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_model_list(c.body), c.models);
  }
}

// The real client, keeping what it was asked; `while_asking` runs once the next answer has come
// back, as the user's typing would while the request is out. Offline, nothing leaves the
// machine and every request fails to connect.
class RecordingHttp final : public HttpClient {
 public:
  explicit RecordingHttp(HttpClient& real) : real_(real) {}
  HttpResult send(const HttpRequest& request, CancelToken* cancel) override {
    requests.push_back(request);
    HttpResult result = offline ? HttpResult(HttpFailure{HttpFailure::Kind::Connection, "offline"})
                                : real_.send(request, cancel);
    if (auto during = std::exchange(while_asking, nullptr))
      during();
    return result;
  }
  std::vector<HttpRequest> requests;
  std::function<void()> while_asking;
  bool offline = false;

 private:
  HttpClient& real_;
};

class CustomModelsTest : public ::testing::Test {
 protected:
  CustomModelsTest() {
    state.subscribe([this](AppState::Change) { record(); });
  }

  struct Step {
    Millis at;
    std::string status;
    std::size_t models;
    bool operator==(const Step&) const = default;
  };
  friend void PrintTo(const Step& step, std::ostream* out) {
    *out << step.at.count() << "ms " << step.status << " " << step.models;
  }

  // Each change of the list as the views see it.
  void record() {
    const Json custom = state.snapshot()["custom"];
    const Step step{clock.now(), custom["modelsStatus"], custom["models"].size()};
    if (steps.empty() || steps.back().status != step.status || steps.back().models != step.models)
      steps.push_back(step);
  }
  std::string v1() const { return server.url() + "/v1"; }
  std::vector<std::string> paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
      paths.push_back(request.method + " " + request.path);
    return paths;
  }

  LoopbackServer server;
  testing::PlatformHttpClient transport;
  RecordingHttp http{transport};
  VirtualClock clock;
  ManualFlowScheduler scheduler{clock};
  testing::LogCapture capture;
  AppState state;
  std::vector<Step> steps;
  CustomModelList list{http, state, scheduler, clock, capture.log};
};

// A half-typed host gets nothing, however long the user pauses: only the address they commit
// (Enter, leaving the field) is asked, at once, and past any proxy since it is on the loopback.
TEST_F(CustomModelsTest, TypingAnAddressAsksNothingAndCommittingItAsksAtOnce) {
  server.handle(testing::openai_api({std::nullopt, {"llama3.2", "qwen2.5"}, {}, "Halo"}));
  state.setProvider("custom");
  list.start();
  const std::string address = v1();
  for (std::size_t i = 1; i <= address.size(); ++i) {
    state.editCustomBaseUrl(address.substr(0, i));
    scheduler.advance(100ms);
  }
  scheduler.advance(1h);
  EXPECT_TRUE(http.requests.empty());
  // What is typed is judged for the views all the same.
  EXPECT_EQ(state.snapshot()["custom"]["address"], "ok");
  EXPECT_EQ(state.snapshot()["custom"]["modelsStatus"], "idle");

  const Millis committed = clock.now();
  state.setCustomBaseUrl(address);
  scheduler.run_due();
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v1/models"}));
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_TRUE(http.requests[0].direct);
  EXPECT_EQ(server.requests()[0].headers.count("authorization"), 0u);
  EXPECT_EQ(steps.back(), (Step{committed, "listed", 2}));
  EXPECT_EQ(state.snapshot()["custom"]["models"], (Json{{{"id", "llama3.2"}, {"name", "llama3.2"}},
                                                        {{"id", "qwen2.5"}, {"name", "qwen2.5"}}}));
  scheduler.advance(1h);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(CustomModelsTest, TheKeyGoesWithTheRequestAndAChangedKeyAsksAgain) {
  server.handle(testing::openai_api({"local-key", {"llama3.2"}, {}, "Halo"}));
  state.setCustomBaseUrl(v1());
  state.setProvider("custom");
  state.setApiKey("wrong-key");
  list.start();  // the provider is custom at start: asked at once
  scheduler.run_due();
  EXPECT_EQ(steps.back().status, "unlisted");
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"[CustomModels] No model list at " + server.url() +
                                      " (status 401); the model is typed instead"}));

  state.setApiKey("local-key");
  scheduler.advance(800ms);
  EXPECT_EQ(steps.back(), (Step{800ms, "listed", 1}));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].headers.at("authorization"), "Bearer local-key");
  for (const std::string& line : capture.texts())
    EXPECT_EQ(line.find("local-key"), std::string::npos);
}

TEST_F(CustomModelsTest, AServerWithoutAListIsUnlistedAndLoggedOncePerAddress) {
  const std::string closed = testing::closed_url();
  const struct {
    const char* name;
    testing::Handler handler;
    std::string address;
    std::string origin;  // what the log names: the path and query may hold a secret
  } cases[] = {
      {"no list", testing::openai_api({std::nullopt, {}, {}, "Halo"}), v1(), server.url()},
      {"web pages", testing::html_pages(), server.url() + "/v1?key=secret", server.url()},
      {"unreachable", testing::html_pages(), closed + "/secret-path/v1", closed},
  };
  state.setProvider("custom");
  list.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.handle(c.handler);
    capture.clear();
    state.setCustomBaseUrl(c.address);
    scheduler.advance(800ms);
    EXPECT_EQ(state.snapshot()["custom"]["modelsStatus"], "unlisted");
    list.refresh();
    scheduler.run_due();
    EXPECT_EQ(state.snapshot()["custom"]["modelsStatus"], "unlisted");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(
        capture.texts()[0].starts_with("[CustomModels] No model list at " + c.origin + " ("));
    EXPECT_EQ(capture.texts()[0].find("secret"), std::string::npos);
  }
}

TEST_F(CustomModelsTest, OnlyTheCustomProviderWithAUsableAddressHasAList) {
  server.handle(testing::openai_api({std::nullopt, {"llama3.2"}, {}, "Halo"}));
  state.setCustomBaseUrl(v1());
  list.start();
  scheduler.advance(5s);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(state.snapshot()["custom"]["modelsStatus"], "idle");

  // Choosing the provider asks for the list.
  state.setProvider("custom");
  scheduler.advance(800ms);
  EXPECT_EQ(state.snapshot()["custom"]["modelsStatus"], "listed");

  state.setCustomBaseUrl("ftp://localhost/v1");
  scheduler.advance(5s);
  EXPECT_EQ(state.snapshot()["custom"]["modelsStatus"], "idle");
  EXPECT_EQ(state.state().custom, CustomModels{});
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CustomModelsTest, ARefreshAsksAgainAtOnce) {
  server.handle(testing::openai_api({std::nullopt, {"llama3.2"}, {}, "Halo"}));
  state.setCustomBaseUrl(v1());
  state.setProvider("custom");
  list.start();
  scheduler.run_due();
  server.handle(testing::openai_api({std::nullopt, {"llama3.2", "pulled-since"}, {}, "Halo"}));
  list.refresh();
  scheduler.run_due();
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(steps.back(), (Step{0ms, "listed", 2}));
}

TEST_F(CustomModelsTest, AnAnswerAboutAnAddressTheUserLeftIsDropped) {
  server.handle(testing::openai_api({std::nullopt, {"llama3.2"}, {}, "Halo"}));
  state.setProvider("custom");
  list.start();
  state.setCustomBaseUrl(v1());
  http.while_asking = [this] { state.setCustomBaseUrl(server.url() + "/other/v1"); };
  scheduler.run_due();
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v1/models", "GET /other/v1/models"}));
  // The old address's list never showed for the new one.
  for (const Step& step : steps)
    EXPECT_NE(step.status, "listed");
  EXPECT_EQ(state.snapshot()["custom"]["modelsStatus"], "unlisted");
}

TEST_F(CustomModelsTest, TheKeyGoesInTheClearToAPublicHostOnlyOnceTheUserAgreed) {
  http.offline = true;
  state.setCustomBaseUrl("http://203.0.113.9:8000/v1");
  state.setProvider("custom");
  state.setApiKey("secret");
  list.start();
  scheduler.run_due();
  state.setText(&Settings::customHttpKeyOrigin, "http://203.0.113.9:8000");
  scheduler.advance(800ms);
  ASSERT_EQ(http.requests.size(), 2u);
  const auto authorization = [](const HttpRequest& request) {
    for (const auto& [name, value] : request.headers) {
      if (name == "Authorization")
        return value;
    }
    return std::string("none");
  };
  EXPECT_EQ(http.requests[0].url, "http://203.0.113.9:8000/v1/models");
  // A host beyond the local network may sit behind the user's proxy.
  EXPECT_FALSE(http.requests[0].direct);
  EXPECT_EQ(authorization(http.requests[0]), "none");
  EXPECT_EQ(authorization(http.requests[1]), "Bearer secret");
}

}  // namespace
}  // namespace tarnwick::engine
