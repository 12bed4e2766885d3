#include "host/single_instance.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_single_instance.h"

namespace tarnwick::host {
namespace {

TEST(ClaimSingleInstance, GoesOnOrEndsByWhatTheClaimFound) {
  struct Case {
    const char* name;
    Result<InstanceClaim> claim;
    std::optional<int> exit_code;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"the first copy goes on, quietly", InstanceClaim{InstanceRole::First, ""}, std::nullopt, {}},
      {"handed over: ends with success",
       InstanceClaim{InstanceRole::HandedOver, ""},
       0,
       {"[Instance] Handed over to the running copy, which shows its settings window"}},
      {"a running copy that does not answer: ends with failure",
       InstanceClaim{InstanceRole::Unanswered, "connection refused"},
       1,
       {"[Instance] Another copy is running but did not answer: connection refused"}},
      {"the guard cannot tell: goes on unguarded",
       fail("no private folder"),
       std::nullopt,
       {"[Instance] Cannot check for a running copy (no private folder); starting anyway"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeSingleInstance instance;
    instance.set_claim(c.claim);
    MemoryLog log;
    EXPECT_EQ(claim_single_instance(instance, log), c.exit_code);
    EXPECT_EQ(log.lines(), c.log);
  }
}

// A copy holding the claim but not serving yet: tried at once, then every 50 ms.
TEST(HandOver, TriesEveryFiftyMillisecondsUntilItGoesThroughOrTimeIsUp) {
  struct Case {
    const char* name;
    int failures_before_success;  // -1: never goes through
    InstanceClaim claim;
    std::size_t pauses;
  };
  const Case cases[] = {
      {"at once", 0, {InstanceRole::HandedOver, ""}, 0},
      {"on the third try", 2, {InstanceRole::HandedOver, ""}, 2},
      {"on the last try, at the limit", 40, {InstanceRole::HandedOver, ""}, 40},
      {"never", -1, {InstanceRole::Unanswered, "refused 41"}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    clock.advance(Millis(1000));
    int tries = 0;
    const InstanceClaim claim = hand_over(clock, Millis(2000), [&]() -> Result<void> {
      ++tries;
      if (c.failures_before_success >= 0 && tries > c.failures_before_success)
        return {};
      return fail("refused " + std::to_string(tries));
    });
    EXPECT_EQ(claim.role, c.claim.role);
    EXPECT_EQ(claim.reason, c.claim.reason);
    const std::vector<VirtualClock::Sleep> sleeps = clock.sleeps();
    ASSERT_EQ(sleeps.size(), c.pauses);
    for (std::size_t i = 0; i < sleeps.size(); ++i)
      EXPECT_EQ(sleeps[i], (VirtualClock::Sleep{Millis(1000 + 50 * i), Millis(50)}));
  }
}

TEST(ShowRequest, OnlyTheLineShowUpToItsFirstLineEnd) {
  const std::pair<const char*, bool> cases[] = {
      {"show\n", true},   {"show\nquit\n", true}, {"show", false},
      {"shows\n", false}, {"\nshow\n", false},    {"", false},
      {"SHOW\n", false},
  };
  for (const auto& [received, shows] : cases)
    EXPECT_EQ(is_show_request(received), shows) << received;
}

}  // namespace
}  // namespace tarnwick::host
