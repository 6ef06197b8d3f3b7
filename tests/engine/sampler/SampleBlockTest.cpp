// An oscillator's sample block: its half-rate levels are cut as the
// sampler's are, so one sample sounds alike played high on either.
#include <gtest/gtest.h>

#include <cmath>

#include "SamplerFixture.h"
#include "engine/sampler/SampleBlock.h"

namespace {

using namespace samplertest;

// 0.15 of the rate lies well inside the new band; 0.3 lies above the new
// Nyquist and would fold back to 0.2 when the level plays an octave up.
TEST(SampleBlock, LevelsKeepTheBandAndRemoveWhatWouldFoldBack) {
  constexpr double kRate = 48000.0;
  struct Case {
    double hz;
    double lowDb, highDb; // level 1 against the tone, in dB
  };
  const Case cases[] = {{0.15 * kRate, -0.05, 0.05}, {0.3 * kRate, -400.0, -90.0}};
  for (const Case& c : cases) {
    vxnode::SampleBlock osc;
    osc.left = sine(16384, c.hz, kRate);
    osc.buildMipmap();
    auto smp = Layer::makeBlock(sine(16384, c.hz, kRate), {}, true);
    // RMS away from the ends, against the tone's 0.5 / sqrt(2).
    auto levelDb = [](const std::vector<float>& m) { return 20.0 * std::log10(rms(m, 200, 7000) / (0.5 / std::sqrt(2.0)) + 1e-30); };
    const double oscDb = levelDb(osc.mipLeft[0]);
    const double smpDb = levelDb(smp->mipsLeft[1]);
    for (double db : {oscDb, smpDb}) {
      EXPECT_GE(db, c.lowDb) << c.hz;
      EXPECT_LE(db, c.highDb) << c.hz;
    }
  }
}

} // namespace
