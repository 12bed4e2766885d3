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

}  // namespace
}  // namespace tarnwick::host
