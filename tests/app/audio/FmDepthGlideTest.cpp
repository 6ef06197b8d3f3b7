// An FM amount turned up while a note holds glides in over the same time at
// every sample rate: a 17 ms one-pole, so that neither a quick turn of the
// knob nor a per-block step of its modulation is heard as a jump, and the
// glide sounds alike at 44.1, 48 and 96 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kGlideSeconds = 0.017;
// Small enough that the FM's change to the tone grows in proportion to the
// amount (0.02 cycles of phase at most).
constexpr double kFmAmount = 0.02;

// A held sine on oscillators 1 and 2, oscillator 2 also modulating 1:
// "FM 2>1" at kFmAmount from the note's start (settled), turned up from 0 at
// stepAt (stepped) or left at 0 (plain); the left channel from stepAt on.
// Oscillator 2 sounds in all three, so it runs the same in each and the
// differences hold the FM alone.
enum class Fm { Plain, Stepped, Settled };
std::vector<float> play(double rate, std::int64_t stepAt, Fm fm) {
  testsupport::OfflineRender r(rate, 64);
  EXPECT_TRUE(r.setByName("Waveform", 0.0));
  EXPECT_TRUE(r.setByName("OSC2 Wave", 0.0));
  EXPECT_TRUE(r.setByName("OSC2 Level", 1.0));
  EXPECT_TRUE(r.setByName("Sustain", 100.0));
  const double from = fm == Fm::Settled ? kFmAmount : 0.0;
  EXPECT_TRUE(r.setByName("FM 2>1", from));
  r.noteOn(0, 60, 100);
  r.render(stepAt);
  if (fm == Fm::Stepped) {
    EXPECT_TRUE(r.setByName("FM 2>1", kFmAmount));
  }
  return r.render(static_cast<std::int64_t>(0.1 * rate)).left;
}

TEST(FmDepthGlide, TheAmountGlidesInOverSeventeenMillisecondsAtEveryRate) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    // A block edge a fifth of a second in: the note has settled.
    const std::int64_t stepAt = static_cast<std::int64_t>(0.2 * rate) / 64 * 64;
    const std::vector<float> plain = play(rate, stepAt, Fm::Plain), stepped = play(rate, stepAt, Fm::Stepped),
                             settled = play(rate, stepAt, Fm::Settled);
    std::vector<float> full(plain.size()), missing(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      full[i] = settled[i] - plain[i];
      missing[i] = settled[i] - stepped[i];
    }
    // In 4 ms windows: the share of the FM's whole change to the tone that
    // the stepped note still lacks.
    const auto lacking = [&](double seconds) {
      const auto from = static_cast<std::size_t>((seconds - 0.002) * rate), to = static_cast<std::size_t>((seconds + 0.002) * rate);
      return testsupport::rms(missing, from, to) / testsupport::rms(full, from, to);
    };
    ASSERT_GT(testsupport::rms(full), 1e-4) << "the FM is heard";
    for (double t : {0.5 * kGlideSeconds, kGlideSeconds, 2.0 * kGlideSeconds}) {
      EXPECT_NEAR(lacking(t), std::exp(-t / kGlideSeconds), 0.05) << "share still lacking " << t * 1000.0 << " ms in";
    }
  }
}

} // namespace
