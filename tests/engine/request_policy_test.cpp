/*
 * Pins down which HTTP answers are retried, how long the wait before a retry is, and which date
 * texts are understood. The answers are built by hand, and the random draw and the current time
 * are passed in as arguments, so nothing sleeps and each result is exact. Date parsing is tested
 * by itself and again through the wait, since a retry-after header may hold a date.
 */
#include "engine/request_policy.h"

#include <gtest/gtest.h>

namespace tarnwick::engine::policy {
namespace {

using namespace std::chrono_literals;

HttpResponse answer(int status, HttpHeaders headers = {}) {
  return HttpResponse{status, std::move(headers), ""};
}

// 2015-10-21 07:28:00 UTC
const WallTime kNow = std::chrono::sys_days(std::chrono::year(2015) / 10 / 21) + 7h + 28min;

// The x-should-retry header overrides the status in both directions: 401 becomes retried and 503
// does not. A value such as "maybe" is ignored and the status decides.
TEST(RequestPolicyTest, WhichErrorAnswersAreRetried) {
  const struct {
    int status;
    HttpHeaders headers;
    bool retried;
  } cases[] = {
      {408, {}, true},
      {409, {}, true},
      {429, {}, true},
      {500, {}, true},
      {502, {}, true},
      {503, {}, true},
      {400, {}, false},
      {401, {}, false},
      {404, {}, false},
      {401, {{"x-should-retry", "true"}}, true},
      {503, {{"x-should-retry", "false"}}, false},
      {400, {{"x-should-retry", "maybe"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(should_retry(answer(c.status, c.headers)), c.retried);
  }
}

TEST(RequestPolicyTest, TheWaitBeforeARetry) {
  const struct {
    const char* name;
    HttpHeaders headers;
    // The back-off starts at 500 ms and doubles with each retry made: 0 gives 500, 1 gives 1000,
    // and 6 would give 32000 but is cut to 8000.
    int retries_made;
    // Jitter takes off up to a quarter of the back-off: 0.5 on 1000 ms leaves 1000 * (1 - 0.125) =
    // 875. Waits named by a header are not jittered.
    double random;
    // An unreadable retry-after-ms lets retry-after decide, but a readable one outside the window
    // goes straight to the back-off: "0" with retry-after "3" gives 500 ms, not 3000.
    Millis wait;
  } cases[] = {
      {"back-off, first retry, no jitter", {}, 0, 0.0, 500ms},
      {"back-off, first retry, most jitter", {}, 0, 0.999, 375ms},
      {"back-off, second retry", {}, 1, 0.5, 875ms},
      {"back-off is capped at 8 s", {}, 6, 0.0, 8000ms},
      {"retry-after-ms", {{"retry-after-ms", "1500"}}, 0, 0.0, 1500ms},
      {"retry-after-ms wins over retry-after",
       {{"retry-after-ms", "250"}, {"retry-after", "3"}},
       0,
       0.0,
       250ms},
      {"retry-after-ms not a number",
       {{"retry-after-ms", "soon"}, {"retry-after", "3"}},
       0,
       0.0,
       3000ms},
      {"retry-after-ms out of the window",
       {{"retry-after-ms", "0"}, {"retry-after", "3"}},
       0,
       0.0,
       500ms},
      {"retry-after seconds", {{"retry-after", "2"}}, 0, 0.0, 2000ms},
      {"retry-after fraction", {{"retry-after", "0.25"}}, 1, 0.0, 250ms},
      {"retry-after too long", {{"retry-after", "120"}}, 0, 0.0, 500ms},
      {"retry-after negative", {{"retry-after", "-1"}}, 0, 0.0, 500ms},
      {"retry-after date", {{"retry-after", "Wed, 21 Oct 2015 07:28:03 GMT"}}, 0, 0.0, 3000ms},
      {"retry-after date passed",
       {{"retry-after", "Wed, 21 Oct 2015 07:27:00 GMT"}},
       0,
       0.0,
       500ms},
      {"retry-after garbage", {{"retry-after", "later"}}, 1, 0.0, 1000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse response = answer(429, c.headers);
    EXPECT_EQ(retry_wait(&response, c.retries_made, c.random, kNow), c.wait);
  }
  // A null response means there are no headers to read, so the back-off alone counts.
  EXPECT_EQ(retry_wait(nullptr, 1, 0.0, kNow), 1000ms);
}

TEST(RequestPolicyTest, HttpDates) {
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"),
            std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) + 8h + 49min + 37s);
  EXPECT_EQ(parse_http_date(" Wed, 21 Oct 2015 07:28:00 GMT "), kNow);
  // The day must exist in its month; being within 1 to 31 is not enough.
  EXPECT_FALSE(parse_http_date("Wed, 31 Feb 2015 07:28:00 GMT"));
  EXPECT_FALSE(parse_http_date("Wed, 21 Oct 2015 07:28:00 CET"));
  EXPECT_FALSE(parse_http_date("Wed, 21 Foo 2015 07:28:00 GMT"));
  EXPECT_FALSE(parse_http_date("21 Oct 2015"));
  EXPECT_FALSE(parse_http_date(""));
}

}  // namespace
}  // namespace tarnwick::engine::policy
