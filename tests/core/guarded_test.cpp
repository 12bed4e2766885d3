#include "core/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tarnwick {
namespace {

TEST(GuardedTest, AThreadFailingInsidePoisonsTheLock) {
  Guarded<int> value(1);
  std::thread failing([&] {
    try {
      (void)value.modify([](int& v) {
        v = 2;
        throw std::runtime_error("task failed");
      });
    } catch (const std::runtime_error&) {
    }
  });
  failing.join();
  const Result<int> read = value.get();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(value.get_if_usable().has_value());
  EXPECT_FALSE(value.set(3).ok());
}

TEST(GuardedTest, UsableLockReadsAndWrites) {
  Guarded<std::string> value;
  ASSERT_TRUE(value.set("abc").ok());
  EXPECT_EQ(value.get().value(), "abc");
  EXPECT_EQ(value.get_if_usable(), "abc");
}

}  // namespace
}  // namespace tarnwick
