// The unison state of a sounding core: an odd chord stack keeps the chord
// of an even one around its centre, and the binaural offset of the right
// channel reaches every sub-voice when it changes under held notes.
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRate = 48000.0;

TEST(CoreOscUnison, AnOddOctaveStackPutsItsPairsOnTheEvenStacksOctaves) {
  // Stack row 1 ("Octave"): pairs at 1, 2, 4, 8. An odd stack's centre plays
  // the key and its pairs step on from the second pair of the row.
  const struct {
    int voices;
    float ratios[5];
  } stacks[] = {{3, {1, 2, 2}}, {5, {1, 2, 2, 4, 4}}, {4, {1, 1, 2, 2}}};
  for (const auto& k : stacks) {
    vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
    core->prepare(kRate);
    vxnode::CoreOscState& st = core->osc;
    st.uniVoices[0][0] = k.voices;
    st.uniDetuneCents[0][0] = 0.0f;
    st.uniStack[0][0] = 1;
    core->noteOnLane(0, 48, 0.8f);
    for (int s = 0; s < k.voices; ++s)
      EXPECT_NEAR(st.subInc[0][0][s] / st.subInc[0][0][0], k.ratios[s], 1e-5f) << k.voices << " voices, sub-voice " << s;
  }
}

TEST(CoreOscUnison, BinauralChangeUnderHeldNotesDetunesEveryRightSubVoice) {
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  vxnode::CoreOscState& st = core->osc;
  for (int l = 0; l < 2; ++l) {
    st.uniVoices[l][0] = 3;
    st.uniDetuneCents[l][0] = 20.0f;
  }
  core->noteOnLane(0, 45, 0.8f); // 110 Hz: 12 cents are 0.77 Hz, under the setting
  core->noteOnLane(1, 81, 0.8f); // 880 Hz: 12 cents are 6.1 Hz, over it
  core->setBinauralHz(3.0f);
  for (int l = 0; l < 2; ++l)
    for (int s = 0; s < 3; ++s) {
      const float inc = st.subInc[l][0][s];
      const double hz = std::fabs(inc) * kRate;
      const double beat = std::min(3.0, 0.0069555 * hz);
      EXPECT_NEAR((st.subIncR[l][0][s] - inc) * kRate, beat, 1e-3 * beat) << "lane " << l << " sub-voice " << s;
    }
}

} // namespace
