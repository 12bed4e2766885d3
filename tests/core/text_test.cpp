#include "core/text.h"

#include <gtest/gtest.h>

namespace tarnwick::text {
namespace {

TEST(TextTest, LowerCaseIsUnicode) {
  EXPECT_EQ(to_lower("TRANSLATION"), "translation");
  EXPECT_EQ(to_lower("ÄÖÜ ΣΟΦΟΣ"), "äöü σοφος");
}

}  // namespace
}  // namespace tarnwick::text
