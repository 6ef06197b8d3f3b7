// An oscillator's granular mix shares its sound between the grains and the
// table's own voices: turned all the way up, the table plays as it does with
// no grains at all; the grains fade out under it, the table does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;

// A held saw note, 0.5 s, the left channel.
std::vector<float> play(double granularMix) {
  testsupport::OfflineRender r(kRate, 64);
  EXPECT_TRUE(r.setByName("Waveform", 2.0));
  EXPECT_TRUE(r.setByName("Sustain", 100.0));
  EXPECT_TRUE(r.setByName("OSC1 Granular Mix", granularMix));
  r.noteOn(0, 57, 100);
  return r.render(static_cast<std::int64_t>(0.5 * kRate)).left;
}

TEST(GranularMixSound, TheTablesShareSoundsBesideTheGrains) {
  const auto from = static_cast<std::size_t>(0.2 * kRate), to = static_cast<std::size_t>(0.5 * kRate);
  const double plain = testsupport::rms(play(0.0), from, to);
  ASSERT_GT(plain, 0.01);
  for (const double mix : {1.0, 0.98}) {
    const double db = 20.0 * std::log10(std::max(testsupport::rms(play(mix), from, to), 1e-12) / plain);
    // the table's share is sin(mix * pi / 2): 0 dB and -0.004 dB here
    EXPECT_NEAR(db, 0.0, 0.5) << mix;
  }
}

} // namespace
