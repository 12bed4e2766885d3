#include <gtest/gtest.h>

#include "host/bridge.h"
#include "host/host_fixture.h"

namespace tarnwick::host {
namespace {

constexpr std::string_view kOwnOrigin = "tarnwick://localhost";

// The program's capability, with the probe below allowed to every window.
Capability with_probe() {
  Capability::Table windows = default_capability().windows();
  for (auto& [window, commands] : windows)
    commands.insert("caller_window");
  return Capability(std::move(windows));
}

class ViewBridgeTest : public HostFixture {
 protected:
  ViewBridgeTest() : HostFixture(with_probe()) {
    register_view_services(dispatcher, shell, [this](std::string_view event, const Json& payload) {
      recorder.record({{"heard", event}, {"payload", payload}});
    });
    // Tells which window a command ran for, so a test sees the caller the bridge passed on.
    dispatcher.add({"caller_window", {}, CommandMode::Task, [this](const Args&, const Caller& c) {
                      recorder.record({{"ran", "caller_window"}});
                      return Result<Json>(c.window ? Json(*c.window) : Json(nullptr));
                    }});
  }

  // Posts a message as a view shows `page` in the window `window`; answers what the view gets.
  Json post(std::string_view text, std::string page = "tarnwick://localhost/index.html#/popup",
            std::optional<std::string> window = std::string("popup")) {
    std::vector<std::string> answers;
    handle_view_message(dispatcher, kOwnOrigin, ViewSource{std::move(window), std::move(page)},
                        text, [&](std::string answer) { answers.push_back(std::move(answer)); });
    EXPECT_EQ(answers.size(), 1u) << "every message is answered exactly once";
    return answers.empty() ? Json() : Json::parse(answers.front());
  }

  static Json error(const Json& id, std::string_view text) {
    return {{"id", id}, {"ok", false}, {"error", text}};
  }
};

TEST_F(ViewBridgeTest, PagesOfAnotherOriginAreRefusedAndRunNothing) {
  const std::vector<std::string> pages = {
      "https://evil.example/index.html",
      "tarnwick://localhost.evil.example/index.html",
      "tarnwick://user@localhost/index.html",
      "tarnwick://localhost:8080/index.html",
      "https://tarnwick.localhost/index.html",  // the Windows origin is not this backend's
      "http://localhost/index.html",
      "file:///index.html",
      "about:blank",
      "data:text/html,<script>x</script>",
      "",
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    EXPECT_EQ(post(R"({"id":4,"cmd":"show_popup"})", page),
              error(4, "command show_popup refused: the page is not of the program's origin"));
    EXPECT_EQ(post(R"({"id":5,"cmd":"event.emit","args":{"event":"translation-cancel"}})", page),
              error(5, "command event.emit refused: the page is not of the program's origin"));
  }
  EXPECT_TRUE(recorder.effects().empty());
}

TEST_F(ViewBridgeTest, PagesOfTheOwnOriginRunCommandsForTheirWindow) {
  for (const char* page :
       {"tarnwick://localhost/index.html", "tarnwick://localhost",
        "TARNWICK://LocalHost/index.html#/loading", "tarnwick://localhost?x=1"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(post(R"({"id":1,"cmd":"caller_window"})", page, "loading"),
              (Json{{"id", 1}, {"ok", true}, {"value", "loading"}}));
  }
  // A view the backend cannot place in a window runs nothing.
  EXPECT_EQ(post(R"({"id":2,"cmd":"caller_window"})", "tarnwick://localhost/", std::nullopt),
            error(2, "command caller_window is not allowed to a caller without a window"));
  EXPECT_EQ(recorder.of("ran", "caller_window").size(), 4u);
}

TEST_F(ViewBridgeTest, NoOwnOriginConfiguredRefusesEveryPage) {
  std::vector<std::string> answers;
  for (const char* page : {"", "about:blank"}) {
    handle_view_message(dispatcher, "", ViewSource{"settings", page},
                        R"({"id":1,"cmd":"caller_window"})",
                        [&](std::string answer) { answers.push_back(std::move(answer)); });
  }
  ASSERT_EQ(answers.size(), 2u);
  for (const std::string& answer : answers)
    EXPECT_FALSE(Json::parse(answer)["ok"].get<bool>());
  EXPECT_TRUE(recorder.effects().empty());
}

TEST_F(ViewBridgeTest, MalformedMessagesUnknownAndRefusedCommandsAreAnsweredWithAnError) {
  struct Case {
    const char* text;
    Json answer;
  };
  const std::vector<Case> cases = {
      {"not json", error(nullptr, "malformed message: expected a JSON object")},
      {R"("a string")", error(nullptr, "malformed message: expected a JSON object")},
      {R"({"cmd":"show_popup"})", error(nullptr, "malformed message: missing \"id\"")},
      {R"({"id":null,"cmd":"show_popup"})",
       error(nullptr, "malformed message: \"id\" must be a number or a string")},
      {R"({"id":3})", error(3, "malformed message: \"cmd\" must be a string")},
      {R"({"id":3,"cmd":"hide_popup","args":"x"})",
       error(3, "invalid arguments for command hide_popup: expected a JSON object")},
      {R"({"id":6,"cmd":"Hide_Popup"})", error(6, "command Hide_Popup not found")},
      {R"({"id":7,"cmd":"clipboard.read_image"})",
       error(7, "command clipboard.read_image not found")},
      {R"({"id":8,"cmd":"window.set_size"})", error(8, "command window.set_size not found")},
      {R"({"id":9,"cmd":"show_popup"})",
       error(9, "command show_popup is not allowed to the popup window")},
      {R"({"id":10,"cmd":"event.emit","args":{"event":"translation-cancel"}})",
       error(10, "command event.emit is not allowed to the popup window")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(post(c.text), c.answer);
  }
  const std::vector<Case> emitted = {
      {R"({"id":11,"cmd":"event.emit","args":{}})",
       error(11, "invalid argument \"event\" for command event.emit: missing required key")},
      {R"({"id":12,"cmd":"event.emit","args":{"event":""}})",
       error(12, "invalid argument \"event\" for command event.emit: empty")},
      // The program's own events: a page could show the popup a result of its own making.
      {R"({"id":13,"cmd":"event.emit","args":{"event":"translation-result","payload":{}}})",
       error(13, "event translation-result cannot be sent by a view")},
      {R"({"id":14,"cmd":"event.emit","args":{"event":"app-state","payload":{}}})",
       error(14, "event app-state cannot be sent by a view")},
  };
  for (const Case& c : emitted) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(post(c.text, "tarnwick://localhost/index.html#/loading", "loading"), c.answer);
  }
  EXPECT_TRUE(recorder.effects().empty());
}

// Reading a message costs what its size and nesting say; both are bounded before anything of it
// is built, and the refusal still reaches the page's call.
TEST_F(ViewBridgeTest, AMessageTooLargeOrTooDeepIsRefusedUnreadWithItsId) {
  const std::string padding(kMaxViewMessageBytes, 'x');
  EXPECT_EQ(post(R"({"id":1,"cmd":"caller_window","args":{"text":")" + padding + R"("}})"),
            error(1, "command caller_window refused: the message is " +
                         std::to_string(kMaxViewMessageBytes + 49) +
                         " bytes, more than the 1048576 a message may have"));
  // Even with its id after the rest.
  EXPECT_EQ(post(R"({"args":{"text":")" + padding + R"("},"cmd":"caller_window","id":2})"),
            error(2, "command caller_window refused: the message is " +
                         std::to_string(kMaxViewMessageBytes + 49) +
                         " bytes, more than the 1048576 a message may have"));
  // At the bound it is read.
  const std::string fits(kMaxViewMessageBytes - 49, 'x');
  EXPECT_EQ(post(R"({"id":3,"cmd":"caller_window","args":{"text":")" + fits + R"("}})")["ok"],
            true);

  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_EQ(post(R"({"id":4,"cmd":"caller_window","args":{"a":)" + nested(63) + "}}"),
            error(4, "command caller_window refused: the message nests deeper than 64 levels"));
  EXPECT_EQ(post(R"({"id":5,"cmd":"caller_window","args":{"a":)" + nested(62) + "}}")["ok"], true);
  // Deep enough to overflow a stack if anything recursed over it.
  EXPECT_EQ(post(nested(100000)),
            error(nullptr, "message refused: the message nests deeper than 64 levels"));
  EXPECT_EQ(recorder.of("ran", "caller_window").size(), 2u);
}

// JSON.stringify writes a string cut inside a character as a lone surrogate's escape, which is
// no JSON character: the text arrives with U+FFFD in its place, pairs stay as they are.
TEST_F(ViewBridgeTest, ALoneSurrogateInAPagesTextArrivesAsAReplacementCharacter) {
  dispatcher.add({"echo",
                  {{"text", ArgKind::RequiredText}},
                  CommandMode::Task,
                  [](const Args& args, const Caller&) { return Result<Json>(args.text("text")); }});
  capability = Capability(Capability::Table{{"popup", {"echo"}}});
  EXPECT_EQ(post(R"({"id":1,"cmd":"echo","args":{"text":"a\ud800b\udc00c\ud83d\ude00d\\ud800"}})"),
            (Json{{"id", 1}, {"ok", true}, {"value", "a\uFFFDb\uFFFDc\U0001F600d\\ud800"}}));
}

TEST_F(ViewBridgeTest, AViewsEventIsHeardNativelyThenSentToEveryView) {
  EXPECT_EQ(post(R"({"id":1,"cmd":"event.emit","args":{"event":"translation-cancel"}})",
                 "tarnwick://localhost/index.html#/loading", "loading"),
            (Json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(recorder.effects(),
            (std::vector<Json>{
                {{"heard", "translation-cancel"}, {"payload", nullptr}},
                {{"shell", "emit"}, {"event", "translation-cancel"}, {"payload", nullptr}},
            }));
}

TEST_F(ViewBridgeTest, AFailedSendIsTheViewsErrorAndServicesNeedAWindow) {
  shell.failures().set("emit", "web view gone");
  EXPECT_EQ(post(R"({"id":1,"cmd":"event.emit","args":{"event":"translation-cancel"}})",
                 "tarnwick://localhost/index.html#/loading", "loading"),
            error(1, "web view gone"));
  EXPECT_EQ(post(R"({"id":2,"cmd":"app.version"})", "tarnwick://localhost/", std::nullopt),
            error(2, "command app.version is not allowed to a caller without a window"));
}

TEST_F(ViewBridgeTest, TheVersionIsTheProgramsOwn) {
  EXPECT_EQ(post(R"({"id":1,"cmd":"app.version"})", "tarnwick://localhost/index.html", "settings"),
            (Json{{"id", 1}, {"ok", true}, {"value", "1.0.23"}}));
}

TEST(OriginTest, SchemeAndAuthorityInLowerCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tarnwick://localhost/index.html#/popup", "tarnwick://localhost"},
      {"HTTPS://Tarnwick.Localhost:443/a?b#c", "https://tarnwick.localhost:443"},
      {"https://host\\@evil.example/", "https://host"},
      {"https://a@b/", "https://a@b"},
      {"https:///path", ""},
      {"about:blank", ""},
      {"data:text/html,x", ""},
      {"1http://host/", ""},
      {"://host/", ""},
      {"", ""},
  };
  for (const auto& [address, origin] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(origin_of(address), origin);
  }
}

TEST(EventMessageTest, EventsAndScriptsCarryTheMessageIntact) {
  const std::string message =
      event_message("translation-result", {{"original", "a\"b</script>\u2028c"}, {"n", 1}});
  EXPECT_EQ(Json::parse(message),
            (Json{{"event", "translation-result"},
                  {"payload", {{"original", "a\"b</script>\u2028c"}, {"n", 1}}}}));

  const std::string script = receive_script(message);
  const std::string prefix = "window.__tarnwickReceive(";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with(");"));
  // Pure ASCII, so no line separator can end the script's string early.
  for (unsigned char c : script)
    EXPECT_LT(c, 0x80);
  const std::string argument = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  EXPECT_EQ(Json::parse(argument).get<std::string>(), message);
}

TEST(EventMessageTest, InvalidTextIsReplacedNotThrown) {
  const std::string message = event_message("x", std::string("bad \xff byte"));
  EXPECT_EQ(Json::parse(message)["payload"], "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace tarnwick::host
