/*
 * A vector of ten ints must raise the open scope's allocation count.
 */
#include <gtest/gtest.h>
#include "support/AllocCounter.h"
#include <vector>
TEST(AllocCounter, CountsThisThread) {
  testsupport::AllocationScope scope;
  std::vector<int> v(10);
  EXPECT_GE(scope.count(), 1u);
}
