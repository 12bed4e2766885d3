#include <gtest/gtest.h>

#include "host/host_fixture.h"
#include "host/opener.h"

namespace tarnwick::host {
namespace {

TEST(OpenerScopeTest, OnlyMailTelephoneAndWebAddressesWithAHostAreInScope) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com", true},
      {"http://localhost:3000/keys", true},
      {"https://platform.openai.com/api-keys", true},
      {"mailto:support@example.com", true},
      {"tel:0800123456", true},
      {"https://ab", true},
      // The pattern anchors the start only.
      {"https://example.com\nanything", true},
      {"javascript:alert(1)", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"https://", false},
      {"https://a", false},  // a host character and at least one more are needed
      {"https:///etc/passwd", false},
      {"https://.example.com", false},
      {"HTTPS://example.com", false},
      {"ftp://example.com", false},
      {"mailto:", false},
      {"tel:+49301234", false},
      {" https://example.com", false},
      {"\nhttps://example.com", false},
      {"", false},
  };
  for (const auto& [address, in_scope] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(address_in_scope(address), in_scope);
  }
}

TEST(OpenerScopeTest, VeryLongAddressesAreJudgedWithoutExhaustingTheStack) {
  const std::string tail(1 << 20, 'x');
  EXPECT_TRUE(address_in_scope("https://example.com/" + tail));
  EXPECT_FALSE(address_in_scope("javascript:" + tail));
  EXPECT_FALSE(address_in_scope("https://" + std::string(1 << 20, '/')));
}

class OpenerCommandTest : public HostFixture {};

TEST_F(OpenerCommandTest, OpensAnAddressInScopeWithTheDefaultHandler) {
  const Result<Json> answer = call("opener.open_url", {{"url", "https://example.com/help"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(recorder.effects(),
            (std::vector<Json>{{{"shell", "open"}, {"address", "https://example.com/help"}}}));
}

TEST_F(OpenerCommandTest, RefusesAnAddressOutOfScopeAndOpensNothing) {
  for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "https://"}) {
    SCOPED_TRACE(address);
    const Result<Json> answer = call("opener.open_url", {{"url", address}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "not allowed to open \"" + std::string(address) +
                                  "\": the address is outside the opener's scope");
  }
  EXPECT_TRUE(recorder.effects().empty());
}

TEST_F(OpenerCommandTest, PassesTheShellsFailureOn) {
  shell.failures().set("open", "no handler for this address");
  const Result<Json> answer = call("opener.open_url", {{"url", "mailto:someone@example.com"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no handler for this address");
}

TEST_F(OpenerCommandTest, OnlyTheSettingsWindowsViewMayCallIt) {
  const Result<Json> answer = call("opener.open_url", {{"url", "https://example.com"}}, Caller{});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "command opener.open_url is not allowed to a caller without a window");
  const Result<Json> popup =
      call("opener.open_url", {{"url", "https://example.com"}}, Caller{std::string("popup")});
  ASSERT_FALSE(popup.ok());
  EXPECT_EQ(popup.error(), "command opener.open_url is not allowed to the popup window");
  const Result<Json> missing = call("opener.open_url", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid argument \"url\" for command opener.open_url: missing required key");
  EXPECT_TRUE(recorder.effects().empty());
}

}  // namespace
}  // namespace tarnwick::host
