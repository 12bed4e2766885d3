#include "platform/windows/pageless_fallback.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tarnwick::windows {
namespace {

const Json kResult = {
    {"original", "Hallo"}, {"translated", "Hello"}, {"sourceLang", "de"}, {"targetLang", "en"}};

TEST(PagelessFallbackTest, EachMissingWindowIsToldAsItsFlowNeedsIt) {
  using Step = std::function<void(PagelessFallback&)>;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<host::Notification> told;
  };
  const auto shown = [](const char* label) {
    return [label](PagelessFallback& f) { f.shown(label); };
  };
  const auto result = [](const Json& payload) {
    return [payload](PagelessFallback& f) { f.event("translation-result", payload); };
  };
  const host::Notification translation{"Tarnwick: Translation", "Hello"};
  const host::Notification loading{
      "Tarnwick: Working without the loading indicator",
      "It needs the WebView2 runtime. Translations go on, and their results are on the "
      "clipboard."};
  const Case cases[] = {
      // The flows send the result twice after one show: one notification.
      {"popup", {shown("popup"), result(kResult), result(kResult)}, {translation}},
      {"each popup its own",
       {shown("popup"), result(kResult), shown("popup"), result(kResult)},
       {translation, translation}},
      {"a result nobody asked to show", {result(kResult)}, {}},
      {"other events",
       {shown("popup"), [](PagelessFallback& f) { f.event("loading-show", nullptr); }},
       {}},
      {"a result without text",
       {shown("popup"), result(Json{{"original", "x"}})},
       {{"Tarnwick: Translation", ""}}},
      {"loading once per run", {shown("loading"), shown("loading")}, {loading}},
      {"settings",
       {shown("settings")},
       {{"Tarnwick: WebView2 runtime missing",
         "The settings window needs it. Get it from https://get.example/webview2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<host::Notification> told;
    PagelessFallback fallback("Tarnwick", "https://get.example/webview2",
                              [&](const host::Notification& n) { told.push_back(n); });
    for (const Step& step : c.steps)
      step(fallback);
    EXPECT_EQ(told, c.told);
  }
}

TEST(PagelessFallbackTest, ALongTranslationIsCutToWhatABalloonHolds) {
  std::vector<host::Notification> told;
  PagelessFallback fallback("Tarnwick", "https://get.example",
                            [&](const host::Notification& n) { told.push_back(n); });
  fallback.shown("popup");
  // A character outside the basic plane counts two: it is not split.
  std::string long_text(PagelessFallback::kBodyUnits - 1, 'a');
  long_text += "\xF0\x9F\x98\x80 tail";
  fallback.event("translation-result", Json{{"translated", long_text}});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].body, std::string(PagelessFallback::kBodyUnits - 1, 'a'));
}

}  // namespace
}  // namespace tarnwick::windows
