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
      {"the claim cannot be made: ends with failure, rather than run beside another copy",
       fail("cannot lock /data/instance.lock: Input/output error"),
       1,
       {"[Instance] Cannot check for a running copy (cannot lock /data/instance.lock: "
        "Input/output error); not starting"}},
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

TEST(InstanceRequestLine, OnlyAnExactLineUpToTheFirstLineEnd) {
  const std::pair<const char*, std::optional<InstanceRequest>> cases[] = {
      {"show\n", InstanceRequest::Show},
      {"quit\n", InstanceRequest::Quit},
      {"show\nquit\n", InstanceRequest::Show},
      {"quit\nshow\n", InstanceRequest::Quit},
      {"show", std::nullopt},
      {"quit", std::nullopt},
      {"shows\n", std::nullopt},
      {"quitter\n", std::nullopt},
      {"\nshow\n", std::nullopt},
      {"", std::nullopt},
      {"SHOW\n", std::nullopt},
      {"QUIT\n", std::nullopt},
      {"quit\r\n", std::nullopt},
  };
  for (const auto& [received, request] : cases)
    EXPECT_EQ(parse_request(received), request) << received;
  for (const InstanceRequest request : {InstanceRequest::Show, InstanceRequest::Quit})
    EXPECT_EQ(parse_request(request_line(request)), request);
}

TEST(QuitRunningCopy, OnlyWithTheArgumentAndThenNeverAsTheUsersCopy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Result<InstanceClaim> claim;
    std::optional<int> exit_code;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"no argument: the start goes on", {}, InstanceClaim{}, std::nullopt, {}},
      {"other arguments: the start goes on",
       {"/opt/tarnwick/tarnwick", "--minimized", "quit"},
       InstanceClaim{},
       std::nullopt,
       {}},
      {"nothing runs: ends at once with success",
       {"/opt/tarnwick/tarnwick", "--quit"},
       InstanceClaim{InstanceRole::First, ""},
       0,
       {"[Instance] No running copy to quit"}},
      {"among other arguments",
       {"--minimized", "--quit"},
       InstanceClaim{InstanceRole::First, ""},
       0,
       {"[Instance] No running copy to quit"}},
      {"a running copy that does not answer",
       {"--quit"},
       InstanceClaim{InstanceRole::Unanswered, "connection refused"},
       1,
       {"[Instance] Another copy is running but did not answer the request to quit: connection "
        "refused"}},
      {"the guard cannot tell: the files may still be in use",
       {"--quit"},
       fail("no private folder"),
       1,
       {"[Instance] Cannot check for a running copy to quit (no private folder)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeSingleInstance instance;
    instance.set_claim(c.claim);
    VirtualClock clock;
    MemoryLog log;
    EXPECT_EQ(quit_running_copy_if_asked(c.args, instance, clock, log), c.exit_code);
    EXPECT_EQ(log.lines(), c.log);
    EXPECT_EQ(instance.claimed_with(),
              c.exit_code ? std::vector{InstanceRequest::Quit} : std::vector<InstanceRequest>{});
    EXPECT_EQ(instance.checks(), 0);
    EXPECT_TRUE(clock.sleeps().empty());
  }
}

// Handed over: the running copy's claim is checked at once, then every 50 ms, for ten seconds.
TEST(QuitRunningCopy, WaitsUpToTenSecondsForTheRunningCopyToEnd) {
  struct Case {
    const char* name;
    int checks_held;
    Result<bool> after;
    int exit_code;
    std::size_t pauses;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"ended already", 0, false, 0, 0, "[Instance] The running copy has quit"},
      {"ends after a second", 20, false, 0, 20, "[Instance] The running copy has quit"},
      {"ends at the limit", 200, false, 0, 200, "[Instance] The running copy has quit"},
      {"still running at the limit", 201, false, 1, 200,
       "[Instance] The running copy was asked to quit but is still running after 10 s"},
      {"the check fails", 3, fail("cannot open the lock"), 1, 3,
       "[Instance] Cannot tell whether the running copy has quit: cannot open the lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeSingleInstance instance;
    instance.set_claim(InstanceClaim{InstanceRole::HandedOver, ""});
    instance.set_other_copy_holds(c.checks_held, c.after);
    VirtualClock clock;
    clock.advance(Millis(500));
    MemoryLog log;
    const std::vector<std::string> args = {"--quit"};
    EXPECT_EQ(quit_running_copy_if_asked(args, instance, clock, log), c.exit_code);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.log});
    EXPECT_EQ(instance.claimed_with(), std::vector{InstanceRequest::Quit});
    const std::vector<VirtualClock::Sleep> sleeps = clock.sleeps();
    ASSERT_EQ(sleeps.size(), c.pauses);
    for (std::size_t i = 0; i < sleeps.size(); ++i)
      EXPECT_EQ(sleeps[i], (VirtualClock::Sleep{Millis(500 + 50 * i), Millis(50)}));
    EXPECT_EQ(instance.checks(), static_cast<int>(c.pauses) + 1);
  }
}

// Requests that come before the handler listens wait for it, in the order they came.
TEST(WaitingRequests, ThoseThatCameEarlyAreHandedOverInOrder) {
  WaitingRequests waiting;
  EXPECT_FALSE(waiting.arrive(InstanceRequest::Show));
  EXPECT_FALSE(waiting.arrive(InstanceRequest::Quit));
  EXPECT_FALSE(waiting.arrive(InstanceRequest::Show));
  std::vector<InstanceRequest> handled;
  EXPECT_EQ(waiting.listen([&](InstanceRequest request) { handled.push_back(request); }),
            (std::vector{InstanceRequest::Show, InstanceRequest::Quit, InstanceRequest::Show}));
  const SingleInstance::RequestHandler later = waiting.arrive(InstanceRequest::Quit);
  ASSERT_TRUE(later);
  later(InstanceRequest::Quit);
  EXPECT_EQ(handled, std::vector{InstanceRequest::Quit});
  EXPECT_TRUE(waiting.listen([](InstanceRequest) {}).empty());
}

// Each start has two seconds from its connection, however much it sent meanwhile; a slot frees as
// a start is served or dropped.
TEST(PendingStarts, EachStartHasTwoSecondsFromItsConnection) {
  VirtualClock clock;
  PendingStarts pending(clock);
  EXPECT_EQ(pending.next_change(), std::nullopt);
  pending.connected(5);
  clock.advance(Millis(500));
  pending.connected(6);
  pending.connected(7);
  EXPECT_EQ(pending.next_change(), Millis(1500));
  pending.done(6);
  clock.advance(Millis(1499));
  EXPECT_TRUE(pending.overdue().empty());
  EXPECT_EQ(pending.next_change(), Millis(1));
  clock.advance(Millis(1));
  EXPECT_EQ(pending.overdue(), std::vector{5});
  EXPECT_EQ(pending.next_change(), Millis(500));
  clock.advance(Millis(500));
  EXPECT_EQ(pending.overdue(), std::vector{7});
  EXPECT_EQ(pending.next_change(), std::nullopt);
}

// Eight are served at a time; the ninth waits its turn in the channel until one has gone.
TEST(PendingStarts, AtMostEightAtATime) {
  VirtualClock clock;
  PendingStarts pending(clock);
  for (int id = 0; id < 8; ++id) {
    EXPECT_TRUE(pending.may_accept()) << id;
    pending.connected(id);
    clock.advance(Millis(100));
  }
  EXPECT_FALSE(pending.may_accept());
  pending.done(3);
  EXPECT_TRUE(pending.may_accept());
  pending.connected(8);
  EXPECT_FALSE(pending.may_accept());
  // The first one's two seconds end: its slot frees.
  clock.advance(Millis(1200));
  EXPECT_EQ(pending.overdue(), std::vector{0});
  EXPECT_TRUE(pending.may_accept());
}

// A channel that cannot take a connection rests 250 ms between tries, and says so once a run.
TEST(PendingStarts, AChannelThatCannotAcceptRestsAQuarterSecondBetweenTries) {
  VirtualClock clock;
  PendingStarts pending(clock);
  EXPECT_TRUE(pending.failed_to_accept());
  EXPECT_FALSE(pending.may_accept());
  EXPECT_EQ(pending.next_change(), Millis(250));
  clock.advance(Millis(249));
  EXPECT_FALSE(pending.may_accept());
  clock.advance(Millis(1));
  EXPECT_TRUE(pending.may_accept());
  EXPECT_TRUE(pending.overdue().empty());
  EXPECT_EQ(pending.next_change(), std::nullopt);
  // Still failing: the same run, not told again.
  EXPECT_FALSE(pending.failed_to_accept());
  clock.advance(Millis(250));
  EXPECT_TRUE(pending.may_accept());
  // A connection taken ends the run; the next failure begins another.
  pending.connected(1);
  EXPECT_TRUE(pending.failed_to_accept());
  // A start connected meanwhile keeps its own time: the rest's end comes first.
  EXPECT_EQ(pending.next_change(), Millis(250));
}

}  // namespace
}  // namespace tarnwick::host
