#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "support/AllocCounter.h"

// The real-time checks all rest on this counter: it must see every allocation
// of the calling thread, and none of another thread's.
TEST(AllocCounter, CountsThisThreadOnly) {
  testsupport::AllocationScope scope;
  EXPECT_EQ(scope.count(), 0u);
  std::vector<int> v(10);
  auto p = std::make_unique<double[]>(4);
  // The blocks escape, so no compiler may leave out the allocations (clang
  // drops an allocation whose block nothing can see).
  static void* volatile sink = nullptr;
  sink = v.data();
  sink = p.get();
  EXPECT_NE(sink, nullptr);
  EXPECT_EQ(scope.count(), 2u);
  const std::uint64_t before = scope.count();
  std::thread other([] { std::vector<int> w(100); });
  other.join();
  // Starting a thread may allocate here, but the vector inside it is not counted.
  const std::uint64_t afterThread = scope.count();
  std::thread other2([] {
    std::vector<int> a(1), b(1), c(1);
  });
  other2.join();
  EXPECT_EQ(scope.count() - afterThread, afterThread - before);
}
