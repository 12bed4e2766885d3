#include "host/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <limits>

#include "host/bridge.h"

namespace tarnwick::host {
namespace {

// Holds tasks until the test runs them, to tell synchronous answers from pool tasks.
class QueueExecutor final : public Executor {
 public:
  void post(Task task) override { tasks.push_back(std::move(task)); }
  void run_one() {
    Task task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
  void run_all() {
    while (!tasks.empty()) {
      Task task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
  std::deque<Task> tasks;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : dispatcher_(executor_, capability_) {
    dispatcher_.add({"show_loading",
                     {{"x", ArgKind::OptionalNumber}, {"y", ArgKind::OptionalNumber}},
                     CommandMode::Task,
                     [this](const Args& args, const Caller&) -> Result<Json> {
                       ++runs_;
                       Json seen = Json::object();
                       for (const char* key : {"x", "y"}) {
                         const auto value = args.number(key);
                         seen[key] = value ? Json(*value) : Json(nullptr);
                       }
                       return seen;
                     }});
    dispatcher_.add({"play_sound",
                     {{"soundType", ArgKind::RequiredText}},
                     CommandMode::Task,
                     [this](const Args& args, const Caller&) -> Result<Json> {
                       ++runs_;
                       return Json(args.text("soundType"));
                     }});
    dispatcher_.add({"enable_rounded_corners",
                     {{"offsetX", ArgKind::OptionalNumber}},
                     CommandMode::Synchronous,
                     [this](const Args&, const Caller& caller) -> Result<Json> {
                       ++runs_;
                       return Json(*caller.window);
                     }});
    dispatcher_.add({"hide_popup", {}, CommandMode::Task, [this](const Args&, const Caller&) {
                       ++runs_;
                       return Result<Json>(nullptr);
                     }});
    dispatcher_.add({"clipboard.read_text",
                     {},
                     CommandMode::Task,
                     [this](const Args&, const Caller&) -> Result<Json> {
                       ++runs_;
                       return Json("clip");
                     }});
  }

  // Calls and runs the pool; answers what the caller received.
  Result<Json> call(std::string_view name, const Json& args,
                    Caller caller = Caller{std::string("settings")}) {
    std::optional<Result<Json>> answer;
    dispatcher_.call(caller, name, args, [&](Result<Json> result) { answer = std::move(result); });
    executor_.run_all();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(fail("no answer"));
  }

  QueueExecutor executor_;
  const Capability capability_{{
      {"settings", {"show_loading", "play_sound", "hide_popup", "clipboard.read_text"}},
      {"popup", {"enable_rounded_corners", "hide_popup"}},
  }};
  Dispatcher dispatcher_;
  int runs_ = 0;
};

struct RefusedCall {
  const char* name;
  Json args;
  Caller caller;
  const char* error;
};

const Caller kSettings{std::string("settings")};
const Caller kPopup{std::string("popup")};

TEST_F(DispatcherTest, MalformedOrRefusedCallsAnswerOneErrorAndRunNothing) {
  const std::vector<RefusedCall> cases = {
      {"no_such_command", Json::object(), kSettings, "command no_such_command not found"},
      {"Hide_popup", Json::object(), kSettings, "command Hide_popup not found"},
      {"clipboard.read_image", Json::object(), kSettings, "command clipboard.read_image not found"},
      {"window.set_size", Json::object(), program_caller(), "command window.set_size not found"},
      {"play_sound",
       {{"soundType", "x"}},
       kPopup,
       "command play_sound is not allowed to the popup window"},
      {"play_sound",
       {{"soundType", "x"}},
       Caller{std::string("loading")},
       "command play_sound is not allowed to the loading window"},
      {"clipboard.read_text", Json::object(), Caller{},
       "command clipboard.read_text is not allowed to a caller without a window"},
      {"play_sound", Json::object(), kSettings,
       "invalid argument \"soundType\" for command play_sound: missing required key"},
      {"play_sound",
       {{"soundType", 3}},
       kSettings,
       "invalid argument \"soundType\" for command play_sound: expected a string"},
      {"play_sound",
       {{"soundType", nullptr}},
       kSettings,
       "invalid argument \"soundType\" for command play_sound: expected a string"},
      {"show_loading",
       {{"x", "10"}},
       kSettings,
       "invalid argument \"x\" for command show_loading: expected a number or null"},
      {"show_loading",
       {{"y", true}},
       kSettings,
       "invalid argument \"y\" for command show_loading: expected a number or null"},
      {"show_loading", Json::array({1, 2}), kSettings,
       "invalid arguments for command show_loading: expected a JSON object"},
      {"hide_popup", "text", kSettings,
       "invalid arguments for command hide_popup: expected a JSON object"},
      {"enable_rounded_corners",
       {{"offsetX", "1"}},
       kPopup,
       "invalid argument \"offsetX\" for command enable_rounded_corners: expected a number or "
       "null"},
      {"enable_rounded_corners", Json::object(), program_caller(),
       "command enable_rounded_corners must be called from a window"},
  };
  for (const RefusedCall& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    const Result<Json> answer = call(c.name, c.args, c.caller);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(DispatcherTest, OptionalNumbersAcceptNumbersNullAndAbsence) {
  struct Case {
    Json args;
    Json seen;
  };
  const std::vector<Case> cases = {
      {Json::object(), {{"x", nullptr}, {"y", nullptr}}},
      {{{"x", nullptr}, {"y", nullptr}}, {{"x", nullptr}, {"y", nullptr}}},
      {{{"x", 10}}, {{"x", 10.0}, {"y", nullptr}}},
      {{{"x", 100.7}, {"y", -3.2}}, {{"x", 100.7}, {"y", -3.2}}},
      {{{"x", std::numeric_limits<std::uint64_t>::max()}, {"y", -5}},
       {{"x", 18446744073709551615.0}, {"y", -5.0}}},
      {{{"x", 1}, {"unknown", "ignored"}}, {{"x", 1.0}, {"y", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Result<Json> answer = call("show_loading", c.args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), c.seen);
  }
}

TEST_F(DispatcherTest, EmptyTextIsAValidRequiredText) {
  const Result<Json> answer = call("play_sound", {{"soundType", ""}});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "");
}

TEST_F(DispatcherTest, CommandWithoutValueAnswersNull) {
  const Result<Json> answer = call("hide_popup", Json::object());
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().is_null());
}

TEST_F(DispatcherTest, AllowedServiceOperationRuns) {
  const Result<Json> answer = call("clipboard.read_text", Json::object());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "clip");
}

TEST_F(DispatcherTest, WindowStyleCommandsAnswerOnTheReceivingThreadOthersOnThePool) {
  std::optional<Result<Json>> synchronous;
  dispatcher_.call(Caller{std::string("popup")}, "enable_rounded_corners", Json::object(),
                   [&](Result<Json> r) { synchronous = std::move(r); });
  ASSERT_TRUE(synchronous.has_value());
  EXPECT_EQ(synchronous->value(), "popup");
  EXPECT_TRUE(executor_.tasks.empty());

  std::optional<Result<Json>> pooled;
  dispatcher_.call(Caller{std::string("settings")}, "hide_popup", Json::object(),
                   [&](Result<Json> r) { pooled = std::move(r); });
  EXPECT_FALSE(pooled.has_value());
  // Argument errors also surface only inside the task.
  std::optional<Result<Json>> bad_argument;
  dispatcher_.call(program_caller(), "play_sound", Json::object(),
                   [&](Result<Json> r) { bad_argument = std::move(r); });
  EXPECT_FALSE(bad_argument.has_value());
  EXPECT_EQ(executor_.tasks.size(), 2u);
  executor_.run_all();
  EXPECT_TRUE(pooled.has_value());
  EXPECT_TRUE(bad_argument.has_value());
}

// A view that sets the provider and then its key means them in that order; on a pool the second
// could overtake the first.
TEST_F(DispatcherTest, AWindowsCommandsRunInTheirOrderOthersDoNotWaitForThem) {
  std::vector<std::string> answered;
  const auto note = [&](std::string what) {
    return [&answered, what](Result<Json>) { answered.push_back(what); };
  };
  dispatcher_.call(kSettings, "hide_popup", Json::object(), note("settings 1"));
  dispatcher_.call(kSettings, "show_loading", Json::object(), note("settings 2"));
  dispatcher_.call(kPopup, "hide_popup", Json::object(), note("popup"));
  dispatcher_.call(program_caller(), "hide_popup", Json::object(), note("program"));
  // The settings window's second call is not on the executor while its first has not run.
  ASSERT_EQ(executor_.tasks.size(), 3u);
  executor_.run_one();
  EXPECT_EQ(answered, (std::vector<std::string>{"settings 1"}));
  ASSERT_EQ(executor_.tasks.size(), 3u);
  executor_.run_all();
  EXPECT_EQ(answered, (std::vector<std::string>{"settings 1", "popup", "program", "settings 2"}));
}

TEST(DispatcherPoolTest, AWindowsCommandWaitsForItsBlockedOneWhileAnotherWindowsRuns) {
  WorkerPool pool(2);
  const Capability capability{{{"popup", {"block", "mark"}}, {"settings", {"mark"}}}};
  Dispatcher dispatcher(pool, capability);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  dispatcher.add({"block", {}, CommandMode::Task, [released](const Args&, const Caller&) {
                    released.wait();
                    return Result<Json>(nullptr);
                  }});
  dispatcher.add({"mark", {}, CommandMode::Task, [](const Args&, const Caller& caller) {
                    return Result<Json>(Json(*caller.window));
                  }});
  std::promise<void> blocked_answered;
  std::promise<Json> popup_marked;
  std::promise<Json> settings_marked;
  dispatcher.call(kPopup, "block", Json::object(),
                  [&](Result<Json>) { blocked_answered.set_value(); });
  dispatcher.call(kPopup, "mark", Json::object(),
                  [&](Result<Json> r) { popup_marked.set_value(r.value()); });
  dispatcher.call(kSettings, "mark", Json::object(),
                  [&](Result<Json> r) { settings_marked.set_value(r.value()); });

  std::future<Json> settings_answer = settings_marked.get_future();
  ASSERT_EQ(settings_answer.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the settings window's call waited for the popup's";
  EXPECT_EQ(settings_answer.get(), "settings");
  // The settings window's call has run on the pool's other thread; the popup's second call is
  // still behind its first, which waits.
  std::future<Json> popup_answer = popup_marked.get_future();
  EXPECT_EQ(popup_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  release.set_value();
  blocked_answered.get_future().wait();
  EXPECT_EQ(popup_answer.get(), "popup");
}

class BridgeTest : public DispatcherTest {
 protected:
  Json message(std::string_view text) {
    std::vector<std::string> answers;
    handle_bridge_message(dispatcher_, Caller{std::string("settings")}, text,
                          [&](std::string answer) { answers.push_back(std::move(answer)); });
    executor_.run_all();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Json() : Json::parse(answers.front());
  }
};

TEST_F(BridgeTest, MalformedMessagesAreAnsweredWithAnErrorAndRunNothing) {
  struct Case {
    const char* text;
    Json id;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"", nullptr, "malformed message: expected a JSON object"},
      {"{\"id\":1,", nullptr, "malformed message: expected a JSON object"},
      {"[1,2]", nullptr, "malformed message: expected a JSON object"},
      {"{\"cmd\":\"hide_popup\"}", nullptr, "malformed message: missing \"id\""},
      {"{\"id\":[1],\"cmd\":\"hide_popup\"}", nullptr,
       "malformed message: \"id\" must be a number or a string"},
      {"{\"id\":7}", 7, "malformed message: \"cmd\" must be a string"},
      {"{\"id\":\"a\",\"cmd\":5}", "a", "malformed message: \"cmd\" must be a string"},
      {"{\"id\":8,\"cmd\":\"hide_popup\",\"args\":[]}", 8,
       "invalid arguments for command hide_popup: expected a JSON object"},
      {"{\"id\":9,\"cmd\":\"nope\"}", 9, "command nope not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Json answer = message(c.text);
    EXPECT_EQ(answer, (Json{{"id", c.id}, {"ok", false}, {"error", c.error}}));
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(BridgeTest, AnswersCarryTheIdAndTheValue) {
  EXPECT_EQ(message(R"({"id":3,"cmd":"hide_popup"})"),
            (Json{{"id", 3}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(message(R"({"id":"k","cmd":"play_sound","args":{"soundType":"start"}})"),
            (Json{{"id", "k"}, {"ok", true}, {"value", "start"}}));
}

}  // namespace
}  // namespace tarnwick::host
