// Hard sync: a synced oscillator restarts its sub-voices in the sample where
// oscillator 1 wraps, at the sub-sample position of the wrap.
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include <gtest/gtest.h>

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
        all = all && core->osc.subPhase[l][1][s] <= inc * (1.0f + ratio) * 1.0001f;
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

} // namespace
