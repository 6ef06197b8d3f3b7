/*
 * Copies the settings of one filter or one envelope out of the parameter block into a plain struct
 * with the same fields for any index. The block keeps some values in arrays by index and others in
 * separately named members, and mixes seconds with milliseconds; the branches here hide both
 * differences. The two functions keep no state and only read the block. Neither checks its index,
 * so the caller must pass a filter of 0..2 or an envelope the arrays hold.
 */
#include "engine/voice/PatchFields.h"

#include "engine/core/TestParams.h"

namespace vxnode {

namespace {
constexpr float kMsPerSecond = 1000.0f;
// The first filter's vowel is the raw label index; the others are stored
// already scaled to 0..1 in quarter steps.
constexpr float kVowelStep = 0.25f;
// Envelopes 0 to 2 share one set of loop, retrigger and key tracking arrays; from this index on a
// second set is used, counted from zero again.
constexpr int kFirstOwnRecordEnv = 3;
} // namespace

// The arrays are indexed with f before the switch, so the default branch stands for the third
// filter and is no fallback for a bad index.
FilterPatch filterPatch(const TestParams& p, int f) {
  FilterPatch v;
  // Any nonzero bind becomes exactly 1, so readers of the patch can rely on 0 or 1.
  for (int o = 0; o < TestParams::kNumOsc; ++o) v.oscBind[static_cast<std::size_t>(o)] = p.filterBind[f][o] != 0 ? 1 : 0;
  v.noiseBind = p.miniNoiseToFilter[f] != 0 ? 1 : 0;
  v.model = p.filterModel[f];
  v.keyTrack = p.filterKeyTrackBase[f];
  v.envAmountMatrix = p.filterEnvAmt[f];
  v.envAmount = p.filterEnvAmtBase[f];
  v.drive = p.filterDriveBase[f];
  v.mix = p.filterMix[f];
  v.slope = p.filterSlope[f];
  v.crossFm = p.crossFm[f];
  v.combPolarity = p.combPolarity[f];
  v.phaserPolarity = p.phaserPolarity[f];
  v.formantOpen = p.formantY[f];
  v.envDelayMs = p.filterEnvDelayMs[f];
  v.envAttackMs = p.filterEnvAttackMs[f];
  v.envHoldMs = p.filterEnvHoldMs[f];
  v.envDecayMs = p.filterEnvDecayMs[f];
  v.envSustain = p.filterEnvSustain[f];
  v.envReleaseMs = p.filterEnvReleaseMs[f];
  v.envAttackCurve = p.filterEnvAtkPow[f];
  v.envDecayCurve = p.filterEnvDecPow[f];
  v.envReleaseCurve = p.filterEnvRelPow[f];
  switch (f) {
  case 0:
    v.type = p.filterType;
    v.cutoff = p.filterCutoffHz;
    v.res = p.filterRes;
    v.keyTrackMatrix = p.filterKeyTrack;
    v.driveMatrix = p.filterDrive;
    v.combFeedback = p.combFeedback;
    v.combDamp = p.combDamp;
    v.combCross = p.combCross;
    v.svfMorph = p.svfMorph;
    // Brings the label onto the scale the other two filters already use: label 3 becomes 0.75.
    v.vowel = kVowelStep * static_cast<float>(p.formantVowel);
    v.vowelMorph = p.vowelMorph;
    break;
  case 1:
    v.type = p.f2FilterType;
    v.cutoff = p.f2CutoffHz;
    v.res = p.f2Res;
    // This array starts at the second filter, so filter 1 reads element 0 and filter 2 element 1.
    v.keyTrackMatrix = p.filterKeyTrack23[0];
    v.driveMatrix = p.f2Drive;
    v.combFeedback = p.f2CombFeedback;
    v.combDamp = p.f2CombDamp;
    v.combCross = p.f2CombCross;
    v.svfMorph = p.f2SvfMorph;
    v.vowel = p.f2Vowel;
    v.vowelMorph = p.f2VowelMorph;
    break;
  default:
    v.type = p.f3FilterType;
    v.cutoff = p.f3CutoffHz;
    v.res = p.f3Res;
    v.keyTrackMatrix = p.filterKeyTrack23[1];
    v.driveMatrix = p.f3Drive;
    v.combFeedback = p.f3CombFeedback;
    v.combDamp = p.f3CombDamp;
    v.combCross = p.f3CombCross;
    v.svfMorph = p.f3SvfMorph;
    v.vowel = p.f3Vowel;
    v.vowelMorph = p.f3VowelMorph;
    break;
  }
  return v;
}

EnvelopePatch envelopePatch(const TestParams& p, int e) {
  EnvelopePatch v;
  if (e == 0) {
    // The amplitude envelope is stored in seconds: 0.25 becomes 250 ms.
    v.attackMs = kMsPerSecond * p.ampAttackSec;
    v.decayMs = kMsPerSecond * p.ampDecaySec;
    v.sustain = p.ampSustain;
    v.releaseMs = kMsPerSecond * p.ampReleaseSec;
  } else {
    // These records leave out the amplitude envelope, so envelope 1 is element 0. Their times are
    // already in ms and must not be scaled.
    const TestParams::EnvAdsr& a = p.envAdsr[e - 1];
    v.attackMs = a.attackMs;
    v.decayMs = a.decayMs;
    v.sustain = a.sustain;
    v.releaseMs = a.releaseMs;
  }
  // Delay and hold are in seconds for every envelope, also for those whose other times are in ms,
  // and their array does include envelope 0.
  v.delayMs = kMsPerSecond * p.envDelayHold[e].delaySec;
  v.holdMs = kMsPerSecond * p.envDelayHold[e].holdSec;
  v.attackCurve = p.envCurve[e].atkPow;
  v.decayCurve = p.envCurve[e].decPow;
  v.releaseCurve = p.envCurve[e].relPow;
  v.loopAmount = p.envLoopAmt[e];
  v.sync = p.envSync[e];
  v.mode = p.envMode[e];
  v.polarity = p.envPolarity[e];
  v.mix = p.envMix[e];
  if (e < kFirstOwnRecordEnv) {
    v.loop = p.envLoop[e];
    v.retrig = p.envRetrig[e];
    v.keyTrack = p.envKeyTrack[e];
  } else {
    // Envelope 5, for example, reads element 2 here.
    v.loop = p.envLoop46[e - kFirstOwnRecordEnv];
    v.retrig = p.envRetrig46[e - kFirstOwnRecordEnv];
    v.keyTrack = p.envKeyTrack46[e - kFirstOwnRecordEnv];
  }
  return v;
}

} // namespace vxnode
