// "Octave" moves every note by whole octaves: note 69 of the default patch
// plays 440 Hz times 2^Octave, from the note's start and when the octave
// changes under a held note. The pitch is read as the fundamental by its
// phase, so a strong upper partial cannot pass for a shifted note.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/EngineParamIds.h"
#include "engine/runtime/ChakraDrone.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
constexpr int kUniDriftParam = 310; // "Uni Drift": off, for a pitch to the cent
constexpr double kToleranceCents = 1.0;

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

double fundamentalOf(const std::vector<float>& x, std::size_t from) {
  return testsupport::fundamentalByPhase(x, kRate, 40.0, 4000.0, from, static_cast<std::size_t>(0.2 * kRate));
}

TEST(OctaveShift, MovesNoteSixtyNineByWholeOctaves) {
  for (int octave = -2; octave <= 2; ++octave) {
    SCOPED_TRACE(octave);
    OfflineRender r(kRate, 64);
    r.plug().GetParam(kUniDriftParam)->Set(0.0);
    r.plug().GetParam(vxnode::pid::kOctave)->Set(octave);
    r.plug().OnParamChange(vxnode::pid::kOctave);
    r.noteOn(0, 69);
    const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(0.5 * kRate));
    const double want = 440.0 * std::exp2(octave);
    for (const std::vector<float>* ch : {&out.left, &out.right}) {
      const double f = fundamentalOf(*ch, static_cast<std::size_t>(0.25 * kRate));
      EXPECT_NEAR(cents(f, want), 0.0, kToleranceCents) << f << " Hz";
    }
  }
}

TEST(OctaveShift, AHeldNoteFollowsAChangeAndANewNoteStartsThere) {
  OfflineRender r(kRate, 64);
  r.plug().GetParam(kUniDriftParam)->Set(0.0);
  r.noteOn(0, 69);
  const std::vector<float> before = r.render(static_cast<std::int64_t>(0.4 * kRate)).left;
  r.plug().GetParam(vxnode::pid::kOctave)->Set(1);
  r.plug().OnParamChange(vxnode::pid::kOctave);
  const std::vector<float> held = r.render(static_cast<std::int64_t>(0.4 * kRate)).left;
  r.noteOff(r.position(), 69);
  r.skip(static_cast<std::int64_t>(1.0 * kRate));
  r.noteOn(r.position(), 57);
  const std::vector<float> next = r.render(static_cast<std::int64_t>(0.5 * kRate)).left;
  const std::size_t settled = static_cast<std::size_t>(0.15 * kRate);
  EXPECT_NEAR(cents(fundamentalOf(before, settled), 440.0), 0.0, kToleranceCents);
  EXPECT_NEAR(cents(fundamentalOf(held, settled), 880.0), 0.0, kToleranceCents);
  EXPECT_NEAR(cents(fundamentalOf(next, settled), 440.0), 0.0, kToleranceCents) << "note 57 an octave up";
}

// A granular oscillator plays where the table plays: a key moved by whole
// octaves, a drone tone at its own frequency whatever "Octave" says. The grains are
// read as the strongest line from an octave under the tone to one over it.
TEST(OctaveShift, GrainsSoundAtTheTablesPitch) {
  constexpr int kGateKey = 127; // far above the tones, it holds the drones' gate open
  constexpr int kDroneSlot = 3;
  struct Case {
    int octave;
    bool drone;
  };
  for (const Case c : {Case{1, false}, Case{-1, false}, Case{1, true}, Case{-1, true}}) {
    SCOPED_TRACE(testing::Message() << "octave " << c.octave << (c.drone ? ", drone" : ", key 69"));
    OfflineRender r(kRate, 64);
    r.plug().GetParam(kUniDriftParam)->Set(0.0);
    ASSERT_TRUE(r.setByName("Sustain", 100.0));
    ASSERT_TRUE(r.setByName("OSC1 Source", 2.0)); // "Gran WT"
    ASSERT_TRUE(r.setByName("OSC1 Granular Mix", 0.01)); // the grains alone, all but
    r.plug().GetParam(vxnode::pid::kOctave)->Set(c.octave);
    r.plug().OnParamChange(vxnode::pid::kOctave);
    double want = 440.0 * std::exp2(c.octave);
    if (c.drone) {
      r.plug().toggleChakra(kDroneSlot, true);
      r.noteOn(0, kGateKey);
      want = vxnode::ChakraDrone::kFreq[kDroneSlot];
    } else {
      r.noteOn(0, 69);
    }
    const std::vector<float> out = r.render(static_cast<std::int64_t>(1.0 * kRate)).left;
    const double f = testsupport::dominantFrequency(out, kRate, 0.45 * want, 2.2 * want, static_cast<std::size_t>(0.25 * kRate),
                                                    static_cast<std::size_t>(0.5 * kRate));
    EXPECT_NEAR(cents(f, want), 0.0, 25.0) << f << " Hz";
  }
}

} // namespace
