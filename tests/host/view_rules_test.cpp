#include "host/view_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/assets.h"
#include "host/host_fixture.h"

namespace tarnwick::host {
namespace {

TEST(ViewNavigationTest, OnlyTheProgramsOwnOriginIsReached) {
  struct Case {
    std::string_view own_origin;
    std::string_view address;
    std::optional<std::string> refusal;  // the log line, when refused
  };
  const std::vector<Case> cases = {
      {kWindowsAssetOrigin, "https://tarnwick.localhost/index.html#/popup", std::nullopt},
      {kWindowsAssetOrigin, "HTTPS://TARNWICK.localhost/other.html?x=1", std::nullopt},
      {kLinuxAssetOrigin, "tarnwick://localhost/index.html", std::nullopt},
      {kWindowsAssetOrigin, "https://example.com/",
       "[Shell] popup: navigation to https://example.com refused"},
      // The other platform's origin, another port, a host that only starts like ours.
      {kWindowsAssetOrigin, "tarnwick://localhost/index.html",
       "[Shell] popup: navigation to tarnwick://localhost refused"},
      {kWindowsAssetOrigin, "https://tarnwick.localhost:444/index.html",
       "[Shell] popup: navigation to https://tarnwick.localhost:444 refused"},
      {kWindowsAssetOrigin, "https://tarnwick.localhost.example.com/",
       "[Shell] popup: navigation to https://tarnwick.localhost.example.com refused"},
      // Pages without an origin of their own.
      {kWindowsAssetOrigin, "about:blank", "[Shell] popup: navigation to another page refused"},
      {kWindowsAssetOrigin, "data:text/html,<p>x</p>",
       "[Shell] popup: navigation to another page refused"},
      {kWindowsAssetOrigin, "javascript:alert(1)",
       "[Shell] popup: navigation to another page refused"},
      // No own origin known: nothing is ours.
      {"", "https://tarnwick.localhost/index.html",
       "[Shell] popup: navigation to https://tarnwick.localhost refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    MemoryLog log;
    EXPECT_EQ(allow_navigation(log, c.own_origin, "popup", c.address), !c.refusal.has_value());
    EXPECT_EQ(log.lines(),
              c.refusal ? std::vector<std::string>{*c.refusal} : std::vector<std::string>{});
  }
}

class NewWindowTest : public HostFixture {
 protected:
  std::vector<Json> opened() const {
    std::vector<Json> found;
    for (const Json& effect : recorder.effects()) {
      if (effect.value("shell", "") == "open")
        found.push_back(effect["address"]);
    }
    return found;
  }
  std::vector<Json> logged() const {
    std::vector<Json> found;
    for (const Json& effect : recorder.effects()) {
      if (effect.contains("log"))
        found.push_back(effect["log"]);
    }
    return found;
  }
};

TEST_F(NewWindowTest, ClickedLinksOfTheOpenersSchemesGoToTheDefaultHandler) {
  for (const char* address : {"https://platform.openai.com/api-keys", "http://example.com/a",
                              "mailto:help@example.com", "tel:0800123456"}) {
    refuse_new_window(dispatcher, log, "settings", address, true);
  }
  EXPECT_EQ(opened(),
            (std::vector<Json>{"https://platform.openai.com/api-keys", "http://example.com/a",
                               "mailto:help@example.com", "tel:0800123456"}));
  EXPECT_TRUE(logged().empty());
}

TEST_F(NewWindowTest, ScriptsOpeningWindowsAndOtherSchemesOpenNothing) {
  // window.open from a script, not a click.
  refuse_new_window(dispatcher, log, "settings", "https://example.com/", false);
  // Schemes the views never leave for.
  for (const char* address : {"file:///C:/Windows/notepad.exe", "javascript:alert(1)",
                              "about:blank", "ftp://example.com/", "HTTPS://example.com/", ""}) {
    refuse_new_window(dispatcher, log, "settings", address, true);
  }
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(logged().empty());
}

TEST_F(NewWindowTest, AnAddressTheOpenerRefusesOrCannotOpenIsLogged) {
  // The opener's own scope wants a word character after the scheme.
  refuse_new_window(dispatcher, log, "settings", "https://.example.com/", true);
  // The popup shows no link of its own: a link in it is no call of its view's.
  refuse_new_window(dispatcher, log, "popup", "https://example.com/", true);
  shell.failures().set("open", "no browser");
  refuse_new_window(dispatcher, log, "settings", "https://example.com/", true);
  EXPECT_EQ(logged(),
            (std::vector<Json>{
                "[Shell] settings: not opened: not allowed to open "
                "\"https://.example.com/\": the address is outside the opener's scope",
                "[Shell] popup: not opened: command opener.open_url is not allowed to the popup "
                "window",
                "[Shell] settings: not opened: no browser"}));
  // Only the settings window's link was tried.
  EXPECT_EQ(opened(), (std::vector<Json>{"https://example.com/"}));
}

TEST(PageBackgroundTest, EachRouteWearsItsPagesOwnColour) {
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"index.html", "#1e1e1e"},
      {"index.html#/popup", "#f8fafc"},
      {"https://tarnwick.localhost/index.html#/loading", "#1a1a1a"},
      {"index.html#/elsewhere", "#1e1e1e"},
  };
  for (const auto& [page, colour] : cases) {
    SCOPED_TRACE(page);
    EXPECT_EQ(page_background(page).hex(), colour);
  }
  EXPECT_EQ(page_background("index.html#/popup"), (Rgb{0xf8, 0xfa, 0xfc}));
}

}  // namespace
}  // namespace tarnwick::host
