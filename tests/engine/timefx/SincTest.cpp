// The modulated delay reads' sinc kernels: the table the program carries,
// written at build time, and the interpolated read that uses it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/timefx/Sinc.h"

namespace {

// A table written with too few digits, or left behind by a changed design,
// would shift every modulated read of the reverb by a few bits.
TEST(Sinc, CarriedTableIsTheDesignBitForBit) {
  const vxsinc::Table designed = vxsinc::design();
  const vxsinc::Table& carried = vxsinc::table();
  for (int r = 0; r < vxsinc::Table::kRows; ++r)
    ASSERT_EQ(0, std::memcmp(designed.w[static_cast<std::size_t>(r)].data(), carried.w[static_cast<std::size_t>(r)].data(),
                             sizeof(float) * vxsinc::Table::kTaps))
        << "row " << r;
}

// A slow sine read between its samples lands on the sine at that instant,
// at whole samples exactly on the sample, and across the buffer's wrap as
// in its middle.
TEST(Sinc, ReadsASlowSineBetweenItsSamples) {
  constexpr int n = 64;
  constexpr double w = 2.0 * M_PI * 3.0 / n;  // three cycles round the buffer: seamless at the wrap
  std::vector<float> a(n);
  for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(w * i));
  struct Case {
    int p;
    float f;
  };
  for (const Case c : {Case{20, 0.0f}, Case{20, 0.25f}, Case{20, 0.5f}, Case{31, 0.999f}, Case{0, 0.5f}, Case{1, 0.3f},
                       Case{n - 2, 0.7f}, Case{n - 1, 0.5f}}) {
    const float got = vxsinc::read(a.data(), n, c.p, c.f);
    if (c.f == 0.0f) {
      EXPECT_EQ(got, a[static_cast<std::size_t>(c.p)]);
      continue;
    }
    EXPECT_NEAR(got, std::sin(w * (c.p + c.f)), 2e-3) << "at " << c.p << " + " << c.f;
  }
}

} // namespace
