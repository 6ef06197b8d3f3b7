// SoundFont zones as sampler zones: the amounts a preset sums past the
// format's range, the resonance's lowered pass band, the key scaling of the
// envelope, and the DC offset a loop carries.
#include "io/sf2/Sf2Zones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace {

sf2::SampleBuffer sample(std::vector<float> left, int loopStart, int loopEnd) {
  sf2::SampleBuffer s;
  s.left = std::move(left);
  s.loopStart = loopStart;
  s.loopEnd = loopEnd;
  return s;
}

TEST(Sf2Zones, AmountsSummedPastTheRangePlayAsFluidSynthPlaysThem) {
  const sf2::SampleBuffer s = sample(std::vector<float>(100, 0.0f), 0, 0);
  struct Case {
    float sustainDb, attenuationDb;
    int filterQ, filterFc;
    float sustain, volumeDb;
  };
  const Case cases[] = {
      {-90.0f, 0.0f, 0, sf2::kNoFilterCents, -1.0f, 0.0f},               // a sustain summed below zero holds the full level
      {60.0f, 0.0f, 0, sf2::kNoFilterCents, 0.001f, 0.0f},               // 60 dB of sustain attenuation
      {200.0f, 0.0f, 0, sf2::kNoFilterCents, 6.31e-8f, 0.0f},            // at most 144 dB
      {0.0f, -10.0f, 0, sf2::kNoFilterCents, -1.0f, 4.0f},               // a negative attenuation lifts the zone
      {0.0f, 10.0f, 0, sf2::kNoFilterCents, -1.0f, -4.0f},               // at the strength banks are voiced for
      {0.0f, 500.0f, 0, sf2::kNoFilterCents, -1.0f, -57.6f},             // at most 144 dB
      {0.0f, 0.0f, 81, sf2::kNoFilterCents, -1.0f, -4.05f},              // resonance with the cutoff at the top
      {0.0f, 0.0f, 81, 9000, -1.0f, -4.05f},                             // and under it
  };
  for (const Case& c : cases) {
    sf2::Zone z;
    z.sample = 0;
    z.sustain = c.sustainDb;
    z.attenuation = c.attenuationDb;
    z.filterQ = c.filterQ;
    z.filterFc = c.filterFc;
    const auto a = sf2::zoneArgs(z, s, 100);
    SCOPED_TRACE(testing::Message() << "sustain " << c.sustainDb << " dB, attenuation " << c.attenuationDb << " dB, Q "
                                    << c.filterQ << ", cutoff " << c.filterFc);
    if (c.sustain < 0.0f)
      EXPECT_EQ(a.sustain, -1.0f);
    else
      EXPECT_NEAR(a.sustain / c.sustain, 1.0f, 0.01f);
    EXPECT_NEAR(a.volumeDb, c.volumeDb, 0.01f);
    EXPECT_EQ(a.filterType, c.filterFc < sf2::kNoFilterCents ? 1 : -1) << "the filter runs only under the top";
  }
}

TEST(Sf2Zones, TheKeyScalingOfTheHoldAndTheDecayReachesTheZone) {
  sf2::Zone z;
  z.keyToHold = 25;
  z.keyToDecay = -40;
  vxnode::PolySamplerLayer::Zone out;
  sf2::finishZone(z, out);
  EXPECT_EQ(out.holdKeyTimecents, 25.0f);
  EXPECT_EQ(out.decayKeyTimecents, -40.0f);
}

// A stored loop plays as the file has it, without the sampler's crossfade;
// mode 3 leaves it at the release. A zone without one keeps the layer's
// crossfade for a loop the player sets.
TEST(Sf2Zones, TheSampleModesReachTheZoneAsStored) {
  const sf2::SampleBuffer s = sample(std::vector<float>(100, 0.0f), 20, 80);
  struct Case {
    int sampleModes, loopMode, crossfade;
    std::uint8_t sustainLoop;
  };
  constexpr int kNone = vxnode::PolySamplerLayer::kNoLoopCrossfade;
  for (const Case& c : {Case{0, -1, 0, 0}, Case{1, 1, kNone, 0}, Case{2, -1, 0, 0}, Case{3, 1, kNone, 1}}) {
    sf2::Zone z;
    z.sample = 0;
    z.sampleModes = c.sampleModes;
    const auto a = sf2::zoneArgs(z, s, 100);
    vxnode::PolySamplerLayer::Zone out;
    sf2::finishZone(z, out);
    SCOPED_TRACE(testing::Message() << "sample modes " << c.sampleModes);
    EXPECT_EQ(a.loopMode, c.loopMode);
    EXPECT_EQ(out.loopCrossfadeFrames, c.crossfade);
    EXPECT_EQ(out.sustainLoop, c.sustainLoop);
  }
}

TEST(Sf2Zones, ALoopsOffsetIsTakenOutEasedInFromTheStart) {
  // Eight frames at 0.1 before a loop of four frames around 0.25, and two after it.
  std::vector<float> x(8, 0.1f);
  for (float v : {0.2f, 0.3f, 0.2f, 0.3f, 0.25f, 0.25f}) x.push_back(v);
  sf2::SampleBuffer s = sample(x, 8, 12);
  s.right = x;
  for (float& v : s.right) v = -v;
  sf2::centreLoop(s);
  for (const std::vector<float>* ch : {&s.left, &s.right}) {
    const float sign = ch == &s.left ? 1.0f : -1.0f;
    double loop = 0.0;
    for (int i = 8; i < 12; ++i) loop += (*ch)[static_cast<std::size_t>(i)];
    EXPECT_NEAR(loop / 4.0, 0.0, 1e-6) << "the loop holds no offset";
    EXPECT_FLOAT_EQ((*ch)[0], sign * 0.1f) << "the first frame stays";
    EXPECT_NEAR((*ch)[4], sign * (0.1f - 0.25f * 4.0f / 8.0f), 1e-6) << "halfway to the loop, half the offset";
    EXPECT_NEAR((*ch)[13], 0.0f, 1e-6) << "after the loop, the whole offset";
  }

  // Without a loop, or with an offset too small to hear, nothing changes.
  for (auto [loopStart, loopEnd, level] : {std::tuple{0, 0, 0.25f}, std::tuple{5, 5, 0.25f}, std::tuple{2, 6, 5e-5f}}) {
    sf2::SampleBuffer same = sample(std::vector<float>(10, level), loopStart, loopEnd);
    sf2::centreLoop(same);
    for (float v : same.left) EXPECT_EQ(v, level) << "loop " << loopStart << ".." << loopEnd;
  }
  // A loop end past the sample counts to its end; a whole sample that loops loses its offset throughout.
  sf2::SampleBuffer whole = sample(std::vector<float>(10, 0.25f), 0, 99);
  sf2::centreLoop(whole);
  for (float v : whole.left) EXPECT_NEAR(v, 0.0f, 1e-6);
}

} // namespace
