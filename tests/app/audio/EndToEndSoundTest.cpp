// The instrument plays from MIDI: the default patch through the instrument's
// MIDI and block entries only, at three sample rates and three host block
// sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

struct Setup {
  double rate;
  int block;
};

class DefaultPatch : public ::testing::TestWithParam<Setup> {
protected:
  double rate() const { return GetParam().rate; }
  std::size_t frames(double seconds) const { return static_cast<std::size_t>(seconds * rate()); }
};

TEST_P(DefaultPatch, SilentAndVoicesFreeAfterTheRelease) {
  OfflineRender r(rate(), GetParam().block);
  r.noteOn(0, 69);
  r.noteOff(static_cast<std::int64_t>(frames(0.3)), 69);
  r.skip(static_cast<std::int64_t>(frames(0.2)));
  EXPECT_TRUE(r.plug().dsp().voices().anyActive()) << "the note was not taken";
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(1.3)));
  EXPECT_TRUE(testsupport::allFinite(out.left));
  EXPECT_LE(testsupport::peak(out.left, frames(1.1)), 1e-5);
  EXPECT_LE(testsupport::peak(out.right, frames(1.1)), 1e-5);
  EXPECT_FALSE(r.plug().dsp().voices().anyActive());
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, DefaultPatch,
                         ::testing::Values(Setup{44100.0, 37}, Setup{44100.0, 64}, Setup{44100.0, 512}, Setup{48000.0, 37},
                                           Setup{48000.0, 64}, Setup{48000.0, 512}, Setup{96000.0, 37},
                                           Setup{96000.0, 64}, Setup{96000.0, 512}),
                         [](const ::testing::TestParamInfo<Setup>& info) {
                           return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" +
                                  std::to_string(info.param.block) + "frames";
                         });

} // namespace
