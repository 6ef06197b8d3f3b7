// Hard sync: a synced oscillator restarts its sub-voices in the sample where
// oscillator 1 wraps, at the sub-sample position of the wrap, and the step of
// the restart is smoothed so that it aliases little.
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include "AliasProbe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vxnode::PolyVoiceCore;

int restartsSeen(bool sync, int voices, float ratio) {
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(48000.0);
  for (int o = 0; o < 2; ++o) {
    core->setOscTable(o, PolyVoiceCore::defaultSineLut_(), PolyVoiceCore::kSineSize, 1);
    core->setOscGain(o, 0.5f);
    for (int l = 0; l < 8; ++l) core->osc.uniVoices[l][o] = voices;
  }
  core->osc.oscHardSync[1] = sync ? 1 : 0;
  core->noteOnLane(0, 48, 1.0f);
  core->noteOnLane(1, 55, 1.0f);
  for (int l = 0; l < 2; ++l) core->osc.lanePitchRatio[l][1] = ratio;
  int wraps = 0, restarts = 0;
  for (int i = 0; i < 4800; ++i) {
    float before[2];
    for (int l = 0; l < 2; ++l) before[l] = core->osc.subPhase[l][0][0];
    core->tickStereo();
    for (int l = 0; l < 2; ++l) {
      if (!(core->osc.subPhase[l][0][0] < before[l])) continue;
      ++wraps;
      bool all = true;
      for (int s = 0; s < voices; ++s) {
        const float inc = core->osc.subInc[l][1][s];
        all = all && core->osc.subPhase[l][1][s] <= 2.0f * inc * ratio * 1.0001f;
      }
      restarts += all ? 1 : 0;
    }
  }
  EXPECT_GT(wraps, 20);
  return sync ? restarts - wraps : restarts;
}

TEST(HardSync, SyncedOscillatorRestartsAtEveryWrapOfTheFirst) {
  for (int voices : {1, 5, 16}) {
    EXPECT_EQ(restartsSeen(true, voices, 1.37f), 0) << voices << " sub-voices";
    EXPECT_LT(restartsSeen(false, voices, 1.37f), 5) << voices << " sub-voices, no sync";
  }
}

// Worst inharmonic component of oscillator 2, synced to oscillator 1 at f0,
// relative to its fundamental.
double syncAliasDb(double f0, float ratio) {
  constexpr double kRate = 48000.0;
  constexpr int kSettle = 2048, kFft = 32768;
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  core->setOscGain(0, 0.0f); // the sync source runs silent
  core->setOscGain(1, 1.0f);
  core->osc.uniVoices[0][0] = core->osc.uniVoices[0][1] = 1;
  core->osc.oscHardSync[1] = 1;
  core->noteOnLane(0, 60, 1.0f);
  core->setLaneBaseHz(0, static_cast<float>(f0));
  core->osc.lanePitchRatio[0][1] = ratio;
  std::vector<float> out;
  for (int i = 0; i < kSettle + kFft; ++i) {
    core->tickStereo();
    if (i >= kSettle) out.push_back(core->osc.laneOscOutL[0][1]);
  }
  return aliasprobe::worstInharmonicDb(out, kRate, f0, 0.43 * kRate);
}

TEST(HardSync, RestartStepsAreCorrectedSoTheirAliasesStayLow) {
  // Uncorrected restarts leave aliases near -44 and -35 dB here; a step
  // correction played in the sample of the restart itself gains 1 to 2 dB.
  for (double f0 : {220.0, 587.3}) {
    const double db = syncAliasDb(f0, 2.37f);
    EXPECT_LT(db, -50.0) << f0 << " Hz";
  }
}

} // namespace
