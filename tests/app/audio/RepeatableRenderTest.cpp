// One instrument's sound does not depend on what other instruments in the
// same process played before it: a patch renders the same every time it is
// played fresh, so a bounced track or a test is repeatable.
#include <gtest/gtest.h>

#include <cmath>

#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

StereoBuffer chord(OfflineRender& r) {
  for (int note : {57, 60, 64, 69}) r.noteOn(0, note);
  r.noteOff(9600, 60);
  return r.render(14400);
}

TEST(RepeatableRender, AFreshInstrumentPlaysTheSameAfterOthersPlayed) {
  OfflineRender first;
  const StereoBuffer a = chord(first);
  // Another instrument plays a few notes in between.
  {
    OfflineRender other;
    for (int i = 0; i < 7; ++i) other.noteOn(64 * i, 48 + i);
    other.render(4800);
  }
  OfflineRender second;
  const StereoBuffer b = chord(second);
  ASSERT_EQ(a.size(), b.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, static_cast<double>(std::abs(a.left[i] - b.left[i])));
    worst = std::max(worst, static_cast<double>(std::abs(a.right[i] - b.right[i])));
  }
  EXPECT_EQ(worst, 0.0);
}

} // namespace
