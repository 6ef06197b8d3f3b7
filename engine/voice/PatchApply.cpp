// Patch application from the parameter block to the voice's core (shared by
// its eight lanes) and to the voice's own lane, before every block: pitch
// bend and global settings, filter binds, routing, settings and envelopes,
// the voice envelopes; per lane the envelope times with key tracking, the
// pitch with glide, drift and tuning, and the filter targets.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/mod/Lfo.h"
#include "engine/core/ModIds.h"
#include "engine/core/TestParams.h"
#include "engine/simd/VXMath.h"
#include "engine/voice/PatchMath.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PatchFields.h"
#include "engine/voice/PolyVoiceCore.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

using patchmath::clamp01;
using patchmath::live;
using patchmath::relaxed;

namespace {
constexpr float kBendFraction = 0.25f;
constexpr float kPatchFraction = 0.2f;
// A bend this close to its target lands on it.
constexpr float kBendSnap = 0.001f;
using vxmath::single::kSemisPerOctave;
constexpr float kCentsPerSemitone = 100.0f;
using vxmath::single::kCentsPerOctave;
constexpr float kMinStageSeconds = 0.0005f;
using vxmath::single::kMsToSeconds;
constexpr float kCurveRange = 20.0f;
constexpr float kVolumeScale = 0.7f;
// An oscillator gain this close to its target lands on it.
constexpr float kGainSnap = 1e-4f;
constexpr float kMinHz = 1.0f;
constexpr float kMiddleCHz = 261.6256f;
constexpr int kFilters = 3;
// Filter lane targets: cutoff range, envelope and cross-FM range in
// octaves (4 per unit, clamped to 8), resonance Q from 0.7 to 12.
constexpr float kMinCutoff = 20.0f;
constexpr float kMaxCutoff = 20000.0f;
constexpr float kOctavesPerUnit = 4.0f;
constexpr float kMaxOctaves = 8.0f;
constexpr float kMinQ = 0.7f;
constexpr float kQSpan = 11.3f;
constexpr float kAbsentMatrix = -2.0f;
constexpr float kLiveAmount = 0.0001f;
constexpr float kLog2Of1000 = 9.965784f;
constexpr float kToleranceCutoffOctaves = 0.2f;
// Drive against resonance: the SVF eases its drive with the square root of
// the resonance up to 0.86, every model but the ladders with its cube.
constexpr int kModelSvf = 0;
constexpr int kModelLadder = 1;
constexpr int kModelDiode = 4;
constexpr float kSvfDriveRes = 0.86f;
// Drift: a random walk of up to 25 cents per unit of "Osc Drift", with a
// pole of 0.995 per standard block.
constexpr float kDriftPole = 0.995f;
constexpr float kDriftNoiseNorm = 0.009975016f; // 1 - 0.995^2
constexpr float kDriftStep = 3.0f;
constexpr float kDriftLimit = 25.0f;
constexpr float kDriftDecay = 0.9f;
constexpr float kDriftOff = 0.0001f;
constexpr float kTolerancePitchCents = 6.0f;
constexpr float kMaxPitchCents = 12000.0f;
constexpr float kPitchResend = 0.01f;
// An oscillator's own glide: at most 4 s; below half a millisecond the shared glide applies.
constexpr float kMinOscGlideMs = 0.5f;
// Voice-core modulation destinations read here.
constexpr int kDstPitch = voicedst::kPitch;
constexpr int kDstCutoff[kFilters] = {3, 8, 10};
constexpr int kDstRes[kFilters] = {4, 9, 11};
constexpr int kDstEnvAmount[kFilters] = {62, 63, 64};
constexpr int kDstKeyTrack[kFilters] = {65, 66, 67};
constexpr int kDstDrive[kFilters] = {68, 69, 70};
// Voice-core destinations of the oscillators' phase modulation, semitone,
// glide time, octave step and sub pitch.
constexpr int kDstPhaseMod[3] = {voicedst::kOsc1Phase, voicedst::kOsc2Phase, voicedst::kOsc3Phase};
constexpr int kDstSemitone[3] = {voicedst::kOsc1Pitch, voicedst::kOsc2Pitch, voicedst::kOsc3Pitch};
constexpr int kDstGlide[3] = {voicedst::kOsc1Glide, voicedst::kOsc2Glide, voicedst::kOsc3Glide};
constexpr int kDstOctaveStep[3] = {voicedst::kOsc1Pitch12, voicedst::kOsc2Pitch12, voicedst::kOsc3Pitch12};
constexpr int kDstSubPitch[3] = {voicedst::kOsc1SubPitch, voicedst::kOsc2SubPitch, voicedst::kOsc3SubPitch};
constexpr float kMaxGlideMs = 4000.0f;
// Semitones either side of 0 that the semitone and the octave step span.
constexpr float kSemiRange = 48.0f;
constexpr float kStepRange = 12.0f;
constexpr float kMaxNoiseTuneSemis = 96.0f;
// MPE member channels start at 2 (channel 1 is the master channel).
constexpr int kFirstMpeMember = 2;
// Per-voice random values: a voice reads at most 14 outputs back.
constexpr float kRandomSlotSpan = 15.0f;
constexpr float kRandomReach = 14.0f;
constexpr float kRandomSpreadOn = 0.001f;
// Which filter envelope each filter's cross-FM follows.
constexpr int kCrossFmEnv[kFilters] = {1, 0, 1};



// Time of an envelope stage in seconds, never below the shortest stage.
float stageSeconds(float ms, float scale) { return std::max(kMinStageSeconds, scale * ms * kMsToSeconds); }

float curveAmount(float x) { return kCurveRange * std::clamp(x, -1.0f, 1.0f); }


// The pitch bend in semitones for a position p, with the engine's ranges.
float bendSemitones(const TestParams& params, float p) {
  return p * (p >= 0.0f ? relaxed(params.pitchBendUpSemis) : relaxed(params.pitchBendDownSemis));
}
} // namespace

void PolyTestVoice::snapCoreShadows_() {
  if (!params_) return;
  if (core_) core_->patch.forgetAppliedGroups();
  gainA_ = kOutputLevel;
  gainB_ = droneTone_ && note_ >= 0 && note_ < VoicePatch::kDroneSlots ? droneLevel_() : 1.0f;
  bendShadow_ = bendSemitones(*params_, params_->voice.bendPosition);
  for (int f = 0; f < kFilters; ++f) {
    const FilterPatch vf = filterPatch(*params_, f);
    filterMixShadow_[static_cast<std::size_t>(f)] = vf.mix;
    svfMorphShadow_[static_cast<std::size_t>(f)] = vf.svfMorph;
    vowelMorphShadow_[static_cast<std::size_t>(f)] = vf.vowelMorph;
    formantShadow_[static_cast<std::size_t>(f)] = vf.formantOpen;
    combShadow_[static_cast<std::size_t>(f)] = {vf.combFeedback, vf.combDamp, vf.combCross};
  }
  snapOscShadows_();
}

void PolyTestVoice::inheritCoreShadowsFrom(const PolyTestVoice& other) {
  bendShadow_ = other.bendShadow_;
  filterMixShadow_ = other.filterMixShadow_;
  svfMorphShadow_ = other.svfMorphShadow_;
  vowelMorphShadow_ = other.vowelMorphShadow_;
  formantShadow_ = other.formantShadow_;
  combShadow_ = other.combShadow_;
  oscShadow_ = other.oscShadow_;
}

CorePatch::GroupKey PolyTestVoice::groupKey_(ParamGroup group, std::uint8_t routed) const {
  std::uint16_t active = 0;
  for (int l = 0; l < kLanes; ++l)
    if (core_->laneActive[l]) active = static_cast<std::uint16_t>(active | (1u << l));
  const auto lanes = static_cast<std::uint16_t>(active | (core_->patch.soundingLanes << 8));
  return {params_->groupCounts[group], lanes, routed, 1};
}

void PolyTestVoice::applyPatchCore_() {
  if (!params_ || !core_) return;
  applyCoreGlobal_();
  applyCoreOscGains_();
  applyCoreOscillators_();
  applyCoreFilters_();
  applyCoreNoise_();
  CorePatch& cp = core_->patch;
  const CorePatch::GroupKey envelopes = groupKey_(ParamGroup::kEnvelopes, 0);
  if (!(cp.envelopesApplied == envelopes)) {
    applyCoreEnvelopes_();
    cp.envelopesApplied = envelopes;
    ++cp.envelopeApplications;
  }
  applyCoreSourcePolarity_();
  applyCoreLfos_();
}

// An LFO set "Bi" and an envelope set "Bipolar" (whose level l the slots
// then read as 2l - 1) swing -1..1 already, as they do in the global
// matrix: a route's own bipolar switch leaves them as they are.
void PolyTestVoice::applyCoreSourcePolarity_() {
  CoreModState& m = core_->mod;
  const GlobalModParams& g = params_->gmod;
  constexpr int kMultiPoint = 1;
  for (int k = 0; k < kLfos; ++k) {
    const int v = voiceSourceFor(kLfoSources[k], 0, 0, 0);
    if (v > 0 && v < kNumVoiceSources)
      m.srcBipolar[static_cast<std::size_t>(v)] = g.lfo[static_cast<std::size_t>(k)].polarity == 0 ? 1 : 0;
  }
  for (int e = 0; e < kEnvs; ++e) {
    const std::uint8_t bipolar = core_->patch.envPolarity[static_cast<std::size_t>(e)];
    m.envBipolar[static_cast<std::size_t>(e)] = bipolar;
    // Envelopes 4 to 6 are voice sources of their own in either run mode.
    for (const int mode : {0, kMultiPoint}) {
      const int v = voiceSourceFor(kEnvSources[e], mode, mode, mode);
      if (v > 0 && v < kNumVoiceSources) m.srcBipolar[static_cast<std::size_t>(v)] = bipolar;
    }
  }
}

void PolyTestVoice::applyCoreGlobal_() {
  const TestParams& tp = *params_;
  const VoicePatch& vp = tp.voice;
  CorePatch& cp = core_->patch;
  const float x = kVolumeScale * std::sqrt(std::max(tp.volumeGain, 0.0f));
  cp.masterLevel = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
  // Routes to the amplitude move the level as the "Volume" knob would, from
  // where the knob stands up to full level.
  core_->mod.ampRef = cp.masterLevel;
  // Hard sync of OSC2 and OSC3 onto OSC1, only while OSC1 plays.
  CoreOscState& osc = core_->osc;
  osc.oscHardSync[0] = 0;
  osc.oscHardSync[1] = tp.oscOn[0] && tp.osc2SyncToOsc1 ? 1 : 0;
  osc.oscHardSync[2] = tp.oscOn[0] && tp.osc3SyncToOsc1 ? 1 : 0;
  core_->setBinauralHz(static_cast<float>(tp.binauralReserved));
  for (int o = 0; o < kOscs; ++o) cp.trueStereo[static_cast<std::size_t>(o)] = tp.trueStereo[o] != 0 ? 1 : 0;
  const float wheel = tp.gmod.sourceSnapshot[modsrc::kModWheel];
  if (std::isfinite(wheel)) cp.modWheel = clamp01(wheel);
  // Pitch bend: glides a quarter of the way per standard block, lands when close.
  const float p = std::isfinite(vp.bendPosition) ? std::clamp(vp.bendPosition, -1.0f, 1.0f) : 0.0f;
  const float target = bendSemitones(tp, p);
  if (std::fabs(target - bendShadow_) < kBendSnap)
    bendShadow_ = target;
  else
    bendShadow_ += smoothCoef_(kBendFraction) * (target - bendShadow_);
  // The oscillators that follow the bend take it as their shared pitch.
  const float ratio = std::exp2(bendShadow_ / kSemisPerOctave);
  if (std::isfinite(ratio)) {
    osc.sharedPitchRatio = ratio;
    // The noise sample plays at the voice's pitch, so it bends with it too.
    osc.noise.setBendRatio(ratio);
    osc.noise.setSharedPitchRatio(ratio);
  }
  const std::int32_t bendMask = tp.oscBendMask & 7;
  const float bendCents = kCentsPerSemitone * bendShadow_;
  if (bendMask != osc.sharedPitchOscMask || bendCents != osc.sharedPitchCents) {
    osc.sharedPitchOscMask = bendMask;
    osc.sharedPitchCents = bendCents;
    core_->refreshGrainPitch_();
  }
  for (int e = 0; e < CoreModState::kEnvs; ++e) {
    const EnvelopePatch ve = envelopePatch(tp, e);
    cp.envPolarity[static_cast<std::size_t>(e)] = ve.polarity != 0 ? 1 : 0;
    cp.envScale[static_cast<std::size_t>(e)] = vp.envScale[static_cast<std::size_t>(e)];
    cp.envRetrig[static_cast<std::size_t>(e)] = ve.retrig;
  }
}

void PolyTestVoice::applyCoreOscGains_() {
  const TestParams& tp = *params_;
  const bool anySolo = tp.oscSolo[0] || tp.oscSolo[1] || tp.oscSolo[2];
  const bool arpRouting = tp.arpAnyActive && !tp.arpUnroutedOscs &&
                          (tp.arpRouteOsc[0] || tp.arpRouteOsc[1] || tp.arpRouteOsc[2] || tp.arpRouteSampler);
  const bool silent = !core_->laneActive[0] && !core_->laneActive[1] && !core_->laneActive[2] &&
                      !core_->laneActive[3] && !core_->laneActive[4] && !core_->laneActive[5] &&
                      !core_->laneActive[6] && !core_->laneActive[7];
  for (int o = 0; o < kOscs; ++o) {
    const std::size_t i = static_cast<std::size_t>(o);
    float target = relaxed(tp.osc[i].level);
    if (!tp.oscOn[i] || (anySolo && !tp.oscSolo[i]) || (arpRouting && !tp.arpRouteOsc[i])) target = 0.0f;
    if (!std::isfinite(target)) continue;
    core_->setOscGain(o, target);
    if ((silent || std::fabs(core_->oscGain[o] - target) < kGainSnap) && core_->oscGain[o] != target) {
      core_->oscGain[o] = target;
      core_->osc.touchLaneImages();
    }
  }
}

void PolyTestVoice::applyCoreFilters_() {
  PolyFilterStage& st = core_->filt;
  const FilterPatch filters[kFilters] = {filterPatch(*params_, 0), filterPatch(*params_, 1), filterPatch(*params_, 2)};
  // Binds of the three oscillators and of the noise group, then routing.
  for (int g = 0; g < PolyFilterStage::kGroups; ++g) {
    bool wanted[kFilters];
    for (int f = 0; f < kFilters; ++f) {
      const FilterPatch& vf = filters[f];
      wanted[f] = g < kFilters ? vf.oscBind[static_cast<std::size_t>(g)] != 0 : vf.noiseBind != 0;
    }
    st.requestGroupBinds(g, wanted);
  }
  st.requestRouting(std::clamp(params_->filterRouting, 0, 2));
  // Cross-FM reads filter 2's envelope (filters 1 and 3) or filter 1's (filter 2).
  const float* xfm = params_->crossFm;
  core_->patch.crossFmEnvRead[0] = std::fabs(xfm[0]) > kLiveAmount || std::fabs(xfm[2]) > kLiveAmount ? 1 : 0;
  core_->patch.crossFmEnvRead[1] = std::fabs(xfm[1]) > kLiveAmount ? 1 : 0;

  for (int f = 0; f < kFilters; ++f) {
    const std::size_t fi = static_cast<std::size_t>(f);
    const FilterPatch& vf = filters[f];
    // Filter envelope.
    AdsrEnvPoly& fe = core_->mod.filterEnv[f];
    fe.setTimes(std::max(0.0f, vf.envDelayMs * kMsToSeconds), stageSeconds(std::max(vf.envAttackMs, 0.0f), 1.0f),
                std::max(0.0f, vf.envHoldMs * kMsToSeconds), stageSeconds(std::max(vf.envDecayMs, 1.0f), 1.0f),
                stageSeconds(std::max(vf.envReleaseMs, 0.0f), 1.0f));
    if (!std::isnan(vf.envSustain)) fe.setSustainTarget(clamp01(vf.envSustain));
    if (std::isfinite(vf.envAttackCurve) && std::isfinite(vf.envDecayCurve) && std::isfinite(vf.envReleaseCurve))
      fe.setCurveTargets(curveAmount(vf.envAttackCurve), curveAmount(vf.envDecayCurve),
                         curveAmount(vf.envReleaseCurve));

    // Settings of the slot.
    st.setFilterMode(f, vf.type >= 1 && vf.type <= 5 ? vf.type : 0);
    st.setFilterModel(f, vf.model);
    float r = 0.0f;
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l)
      if (core_->laneActive[l]) r = std::max(r, laneModOf_(kDstRes[f], l));
    r += vf.res;
    float drive = vf.drive;
    if (clamp01(drive) != st.filterDrive[fi]) {
      // A new drive maps every lane's resonance again.
      st.baseResMark[fi] = -1.0f;
      for (float& pushed : st.lane[fi].resPushed) pushed = -1.0f;
      st.filterDrive[fi] = clamp01(drive);
    }
    const float xr = clamp01(r);
    if (vf.model == kModelSvf)
      drive /= 2.0f * std::min(std::sqrt(xr / kSvfDriveRes), 1.0f) + 1.0f;
    else if (vf.model != kModelLadder && vf.model != kModelDiode)
      drive /= 2.0f * xr * xr * xr + 1.0f;
    if (std::isfinite(drive)) {
      for (int l = 0; l < PolyVoiceCore::kLanes; ++l) {
        st.driveTarget[fi][l] = clamp01(drive);
        if (!core_->laneActive[l]) st.lane[fi].driveLane[l] = clamp01(drive);
      }
      st.driveAmount[fi] = clamp01(drive);
      st.updateLin1xAll_();
    }
    const float k = smoothCoef_(kPatchFraction);
    float& mix = filterMixShadow_[fi];
    mix += k * (vf.mix - mix);
    st.filterMix[fi] = clamp01(mix);
    st.setFilterSlope24(f, vf.slope == 1);
    auto& comb = combShadow_[fi];
    comb[0] += k * (vf.combFeedback - comb[0]);
    comb[1] += k * (vf.combDamp - comb[1]);
    comb[2] += k * (vf.combCross - comb[2]);
    st.setFilterComb(f, comb[0], comb[1], comb[2], vf.combPolarity != 0);
    st.setFilterPhaserInvert(f, vf.phaserPolarity != 0);
    svfMorphShadow_[fi] += k * (vf.svfMorph - svfMorphShadow_[fi]);
    st.setFilterSvfMorph(f, svfMorphShadow_[fi]);
    vowelMorphShadow_[fi] += k * (vf.vowelMorph - vowelMorphShadow_[fi]);
    st.setFilterFormantVowel(f, vowelMorphShadow_[fi] > 1e-4f ? vowelMorphShadow_[fi] : vf.vowel);
    formantShadow_[fi] += k * (vf.formantOpen - formantShadow_[fi]);
    st.setFilterFormantOpen(f, formantShadow_[fi]);
    bool input = vf.noiseBind != 0;
    for (std::uint8_t b : vf.oscBind) input = input || b != 0;
    st.setFilterActive(f, input);
  }
}

void PolyTestVoice::applyCoreEnvelopes_() {
  CoreModState& m = core_->mod;
  for (int e = 0; e < CoreModState::kEnvs; ++e) {
    const EnvelopePatch ve = envelopePatch(*params_, e);
    core_->setEnvMode(e, ve.mode);
    const float u = patchmath::syncScale(ve.sync, params_->tempoBpm, params_->beatsPerBar);
    AdsrEnvPoly& env = m.env[e];
    env.setTimes(std::max(0.0f, u * ve.delayMs * kMsToSeconds), stageSeconds(ve.attackMs, u),
                 std::max(0.0f, u * ve.holdMs * kMsToSeconds), stageSeconds(ve.decayMs, u),
                 stageSeconds(ve.releaseMs, u));
    if (!std::isnan(ve.sustain)) env.setSustainTarget(clamp01(ve.sustain));
    env.loop = ve.loop != 0 ? 1 : 0;
    env.loopAmount = clamp01(ve.loopAmount);
    if (std::isfinite(ve.attackCurve) && std::isfinite(ve.decayCurve) && std::isfinite(ve.releaseCurve))
      env.setCurveTargets(curveAmount(ve.attackCurve), curveAmount(ve.decayCurve), curveAmount(ve.releaseCurve));
  }
}

float PolyTestVoice::laneModOf_(int destination, int lane) const {
  const auto* centre = core_ ? core_->filt.links.modCentre : nullptr;
  return centre && lane >= 0 && lane < kLanes ? centre[destination][lane] : 0.0f;
}

void PolyTestVoice::applyPatchLane_(bool advance) {
  if (!params_) return;
  const auto* centre = core_ ? core_->filt.links.modCentre : nullptr;
  laneModColumn_ = centre && lane_ >= 0 && lane_ < kLanes ? &centre[0][lane_] : nullptr;
  applyLaneLfos_(advance);
  applyLaneEnvelopes_(advance);
  applyLanePitch_(advance);
  if (advance) {
    applyLaneOscillatorsOrStand_();
  } else {
    // A note start applies in full and takes no key.
    laneOscKey_.back() = 0;
    laneOscStill_ = false;
    applyLaneOscillators_();
  }
  if (laneValid()) applyLaneFilters_(advance);
}

// The key the envelope times and the filters track, in semitones.
float PolyTestVoice::trackedHz_(bool useGlide) const {
  // The note's frequency holds "Octave" as it was at the note's start: the
  // key tracked is the pitch that sounds, octave included.
  float f = glideTarget_;
  if (!droneFreqFlag_) {
    if (useGlide && glideHz_[0] > kMinHz) f = glideHz_[0];
    const float shift = octaveCentsNow_() - octaveCentsAtNoteOn_;
    if (shift != 0.0f) f *= std::exp2(shift / kCentsPerOctave);
  }
  return f;
}

float PolyTestVoice::trackedOctaves_(bool useGlide) const {
  const VoicePatch& vp = params_->voice;
  if (note_ < 0) return 0.0f;
  if (!(glideTarget_ > kMinHz)) return static_cast<float>(note_ - 60) / kSemisPerOctave;
  const float ref = vp.tuningActive && vp.tuningRefHz > kMinHz ? vp.tuningRefHz : kMiddleCHz;
  const float f = trackedHz_(useGlide);
  // Every block asks for the key two or three times, mostly unmoved.
  if (f != trackedFor_ || ref != trackedRef_) {
    trackedFor_ = f;
    trackedRef_ = ref;
    trackedKey_ = std::log2(f / ref);
  }
  return trackedKey_;
}

void PolyTestVoice::applyLanePitch_(bool advance) {
  const TestParams& tp = *params_;
  const VoicePatch& vp = tp.voice;
  const float now = octaveCentsNow_();
  const float octave = droneFreqFlag_ ? 0.0f : now;
  const float carry = droneFreqFlag_ ? 0.0f : (now - octaveCentsAtNoteOn_) + masterTuneCents_();
  // Drift: a random walk per oscillator, decaying away while switched off.
  const float amount = clamp01(tp.oscDrift);
  if (amount > kDriftOff) {
    if (blockFrames_ != driftFrames_) {
      driftFrames_ = blockFrames_;
      if (blockFrames_ <= 0) {
        driftPole_ = kDriftPole;
        driftNoise_ = 1.0f;
      } else {
        const int span0 = static_cast<int>(sampleRate_ / 750.0);
        const int span = span0 >= 17 ? span0 : 16;
        driftPole_ = std::pow(kDriftPole, static_cast<float>(blockFrames_) / static_cast<float>(span));
        driftNoise_ = std::sqrt(std::max(1.0f - driftPole_ * driftPole_, 0.0f) / kDriftNoiseNorm);
      }
    }
    for (int j = 0; j < kOscs; ++j) {
      seeds_[j] = vxmath::xorshift32(seeds_[j]);
      const float u = static_cast<float>(seeds_[j] & 0xFFFFFFu) * 0x1p-23f - 1.0f;
      float& d = drift_[static_cast<std::size_t>(j)];
      d = std::clamp(driftPole_ * d + driftNoise_ * kDriftStep * amount * u, -kDriftLimit * amount,
                     kDriftLimit * amount);
    }
  } else {
    for (float& d : drift_) d *= kDriftDecay;
  }
  const float tolerance = std::min(params_->voiceTolerance, 1.0f);
  if (laneValid()) applyLaneVoiceValues_(carry);
  if (laneValid()) {
    core_->patch.laneOctaveCents[static_cast<std::size_t>(lane_)] = octave;
    // The table's frequency holds the octave the note started in; its grains
    // read the key, so they are handed that octave apart.
    core_->setLaneGrainPitchCents(lane_, droneFreqFlag_ ? 0.0f : octaveCentsAtNoteOn_);
    for (int j = 0; j < kOscs; ++j) {
      const float t = tolerance > 0.0f ? tolerance * kTolerancePitchCents * offsets_[kOffsetPitch1 + j] : 0.0f;
      const float cents = drift_[static_cast<std::size_t>(j)] + t;
      core_->osc.lanePitchRatio[lane_][j] = cents != 0.0f ? std::exp2(cents / kCentsPerOctave) : 1.0f;
    }
  }

  if (!laneEqualiserStands_(advance))
    for (int o = 0; o < kOscs; ++o) applyLaneEqualiser_(o);
  // A block's application under the key of one that moved nothing writes
  // again what that one wrote.
  const bool keyed = advance && laneValid();
  LanePitchKey key{};
  if (keyed) {
    key = lanePitchKeyNow_();
    // The key's word of the chunk length.
    constexpr std::size_t kFramesWord = 7;
    LanePitchKey seen = key;
    if (!lanePitchFramesRead_) seen[kFramesWord] = lanePitchKey_[kFramesWord];
    if (lanePitchStill_ && seen == lanePitchKey_ && (core_->osc.shortcutMask & CoreOscState::kShortcutLanePitch) != 0) {
      for (int o = 0; o < kOscs; ++o) writeLanePitch_(o);
      return;
    }
  }
  const float octaves = trackedOctaves_(true);
  lanePitchFramesRead_ = false;
  for (int o = 0; o < kOscs; ++o) {
    const std::size_t oi = static_cast<std::size_t>(o);
    const TestParams::OscParams& op = tp.osc[oi];
    LanePitchOut& out = lanePitchOut_[oi];
    // Phase modulation: a settled lane keeps the value its note started with.
    out.pm = laneMod_(kDstPhaseMod[o]);
    const float kt = clamp01(relaxed(op.keyTrack));
    const float keyCents = note_ >= 0 ? (kt - 1.0f) * kCentsPerOctave * octaves : 0.0f;
    // The oscillator's glide time, with the note's modulation on its cube
    // law; below half a millisecond the shared glide applies.
    float glideMs = tp.oscGlideBase[oi];
    if (laneValid() && tp.oscGlideMs[oi] >= 0.0f) {
      glideMs = tp.oscGlideMs[oi];
      const float gm = laneMod_(kDstGlide[o]);
      if (live(gm)) {
        const float n = clamp01(std::cbrt(glideMs / kMaxGlideMs) + gm);
        glideMs = kMaxGlideMs * n * n * n;
      }
      glideMs = glideMs < 0.0f ? tp.glideMs : std::min(glideMs, kMaxGlideMs);
    }
    if (glideMs < kMinOscGlideMs) glideMs = tp.glideMs;
    const float glideCentsFull = stepGlide_(o, glideMs, blockFrames_, advance);
    float glideCents = kt * glideCentsFull;
    const float pitchMod = 4800.0f * laneMod_(kDstPitch);
    float bend = 0.0f;
    if (mpeChannel >= 1) {
      const float range = vp.mpeBendRange[static_cast<std::size_t>(std::min(mpeChannel - 1, 15))];
      bend = kCentsPerSemitone * mpeBend * range;
    }
    float sub = 1.0f;
    const int glideTo = tp.oscGlideTo[oi];
    if (glideTo == 1 && glideCents != 0.0f) {
      sub = std::exp2(-glideCents / kCentsPerOctave);
    } else if (glideTo == 2 && glideCents != 0.0f) {
      sub = std::exp2(glideCents / kCentsPerOctave);
      glideCents = 0.0f;
    }
    const float subMod = laneMod_(kDstSubPitch[o]);
    if (subMod != 0.0f) sub *= std::exp2(2.0f * std::clamp(subMod, -1.0f, 1.0f));
    if (!(sub > 0.0f) || !std::isfinite(sub)) sub = 1.0f;
    // Semitone and octave-step modulation on their parameter ranges.
    const float semi = relaxed(op.semi);
    float semiMod = 0.0f;
    const float sm = laneMod_(kDstSemitone[o]);
    if (sm != 0.0f) {
      const float n = (semi + kSemiRange) / (2.0f * kSemiRange) + sm;
      semiMod = ((std::isnan(n) ? 0.0f : clamp01(n)) * 2.0f * kSemiRange - kSemiRange - semi) * kCentsPerSemitone;
    }
    float step = relaxed(op.pitch12);
    const float om = laneMod_(kDstOctaveStep[o]);
    if (om != 0.0f) {
      const float n = (step + kStepRange) / (2.0f * kStepRange) + om;
      step = (std::isnan(n) ? 0.0f : clamp01(n)) * 2.0f * kStepRange - kStepRange;
    }
    float p = bend + glideCents + kCentsPerSemitone * semi + relaxed(op.fineCents) + carry + keyCents + pitchMod +
              semiMod + kCentsPerSemitone * step;
    if (!std::isfinite(p)) p = 0.0f;
    p = std::clamp(p, -kMaxPitchCents, kMaxPitchCents);
    out.sub = sub;
    out.cents = p;
    if (o == 0) {
      laneGlideCentsOut_ = glideTo == 2 ? 0.0f : glideCentsFull;
      // The noise sample plays at the lane's pitch: it glides with
      // oscillator 1 and follows the pitch routes.
      laneNoiseCentsOut_ = laneGlideCentsOut_ + pitchMod;
    }
    if (laneValid()) writeLanePitch_(o);
  }
  if (keyed) {
    const LanePitchKey after = lanePitchKeyNow_();
    lanePitchStill_ = after == key;
    lanePitchKey_ = after;
  } else {
    lanePitchKey_ = {};
    lanePitchStill_ = false;
  }
}

void PolyTestVoice::writeLanePitch_(int o) {
  const LanePitchOut& out = lanePitchOut_[static_cast<std::size_t>(o)];
  CoreOscState& osc = core_->osc;
  osc.lanePmTarget[lane_][o] = out.pm;
  if (!core_->laneActive[lane_] || core_->laneNoteStart[lane_]) osc.lanePm[lane_][o] = out.pm;
  CorePatch& cp = core_->patch;
  const std::size_t l = static_cast<std::size_t>(lane_);
  cp.laneSubRatio[l][static_cast<std::size_t>(o)] = out.sub;
  if (o == 0) {
    cp.laneGlideCents[l] = laneGlideCentsOut_;
    core_->osc.noise.setLaneModCents(lane_, laneNoiseCentsOut_);
  }
  if (std::fabs(out.cents - osc.lanePitchCents[lane_][o]) > kPitchResend) core_->setOscLanePitchOffsetCents(o, lane_, out.cents);
}

PolyTestVoice::LanePitchKey PolyTestVoice::lanePitchKeyNow_() const {
  const PolyVoiceCore& core = *core_;
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  return {params_->groupCounts[ParamGroup::kPitch],
          core.mod.accumReaderChanges[CoreModState::kReadsPitch],
          core.patch.appliedEpoch,
          static_cast<std::uint32_t>(note_),
          static_cast<std::uint32_t>(lane_) | static_cast<std::uint32_t>(core.laneActive[lane_]) << 8 |
              static_cast<std::uint32_t>(core.laneNoteStart[lane_]) << 16 |
              static_cast<std::uint32_t>(droneFreqFlag_) << 24,
          static_cast<std::uint32_t>(mpeChannel),
          bits(mpeBend),
          static_cast<std::uint32_t>(blockFrames_),
          bits(static_cast<float>(sampleRate_)),
          bits(glideTarget_),
          bits(octaveCentsAtNoteOn_),
          bits(glideHz_[0]),
          bits(glideHz_[1]),
          bits(glideHz_[2]),
          bits(glideProgress_[0]),
          bits(glideProgress_[1]),
          bits(glideProgress_[2]),
          bits(glideLog_[0]),
          bits(glideLog_[1]),
          bits(glideLog_[2]),
          1};
}

void PolyTestVoice::applyLaneVoiceValues_(float carry) {
  const TestParams& tp = *params_;
  const VoicePatch& vp = tp.voice;
  CorePatch& cp = core_->patch;
  const std::size_t l = static_cast<std::size_t>(lane_);
  // Noise sample tune with the octave and master tune of ordinary notes.
  const float tune = std::clamp(tp.noiseSampleTuneSt + (droneFreqFlag_ ? 0.0f : (octaveCentsNow_() + masterTuneCents_()) *
                                                                                  (1.0f / kCentsPerSemitone)),
                                -kMaxNoiseTuneSemis, kMaxNoiseTuneSemis);
  if (tune != cp.laneNoiseTune[l]) {
    cp.laneNoiseTune[l] = tune;
    core_->osc.noise.setLaneTune(lane_, std::exp2(tune / kSemisPerOctave));
  }
  // The sounding frequency of the last note, for the editor, and the
  // frequency the filter cascades track.
  if (!droneVoice && glideTarget_ > kMinHz && lastNoteRecord_ && lastNoteRecord_->lastNoteVoice == globalIdx_) {
    lastNoteRecord_->lastNoteSoundingHz = glideTarget_ * std::exp2(carry / kCentsPerOctave);
    lastNoteRecord_->trackedHz = trackedHz_(true);
    const float gliding = glideHz_[0] > kMinHz ? glideHz_[0] : glideTarget_;
    lastNoteRecord_->keyHz = droneFreqFlag_ ? glideTarget_ : gliding * std::exp2(-octaveCentsAtNoteOn_ / kCentsPerOctave);
  }
  // The engine's pressure, unless the note has its own MPE channel.
  if (mpeChannel < kFirstMpeMember && std::isfinite(vp.pressure)) core_->setLanePressure(lane_, clamp01(vp.pressure));
  // Per-voice values of the random generators: a spread reaches back into the
  // generator's recent outputs by the voice's slot.
  const float slot = static_cast<float>((7 * globalIdx_ + 7) % VoicePatch::kRandomRing) / kRandomSlotSpan;
  for (int i = 0; i < VoicePatch::kRandomGens; ++i) {
    const std::size_t g = static_cast<std::size_t>(i);
    const float base = vp.randomValue[g];
    const float spread = vp.randomSpread[g];
    float value = base;
    if (spread > kRandomSpreadOn) {
      const int back = static_cast<int>(slot * spread * kRandomReach);
      const int at = ((vp.randomWrite[g] - back - 1) % VoicePatch::kRandomRing + VoicePatch::kRandomRing) %
                     VoicePatch::kRandomRing;
      float h = vp.randomRing[g][static_cast<std::size_t>(at)];
      if (vp.randomPolarity[g] == 1) h = h * 0.5f + 0.5f;
      value = (1.0f - spread) * base + spread * h;
    }
    cp.laneRandom[l][g] = value;
  }
  // A drone tone may sound on one oscillator only ("Chakra OSC").
  CoreOscState& osc = core_->osc;
  const bool drone = droneTone_ && note_ >= 0 && note_ < VoicePatch::kDroneSlots;
  const int only = drone ? vp.chakraOsc : -1;
  for (int o = 0; o < kOscs; ++o) osc.laneOscWeight[lane_][o] = only >= 0 && only < kOscs && only != o ? 0.0f : 1.0f;
  osc.laneWeightOnly[lane_] = drone ? 1 : 0;
}

void PolyTestVoice::keepGlideSource_() {
  if (note_ < 0 || droneVoice || layerId != 0 || !lastNoteRecord_ || glideTarget_ != lastNoteRecord_->lastNoteHz)
    return;
  LastNoteRecord& vp = *lastNoteRecord_;
  const float now = octaveCentsNow_();
  vp.glideSourceHz = droneFreqFlag_ ? glideTarget_ : glideTarget_ * std::exp2((now - octaveCentsAtNoteOn_) / kCentsPerOctave);
  vp.glideSourceOctaveCents = now;
}

void PolyTestVoice::applyLaneFilters_(bool mayStand) {
  PolyFilterStage& st = core_->filt;
  const std::size_t l = static_cast<std::size_t>(lane_);
  const float octaves = trackedOctaves_(true);
  keepGlideSource_();
  const auto* envOut = st.links.filterEnvOut;
  const PolyVoiceCore& core = *core_;
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const LaneFilterKey key{params_->groupCounts[ParamGroup::kFilters],
                          core.mod.accumReaderChanges[CoreModState::kReadsFilters],
                          core.patch.appliedEpoch,
                          static_cast<std::uint32_t>(note_),
                          static_cast<std::uint32_t>(core.laneActive[lane_]) | static_cast<std::uint32_t>(lane_) << 8,
                          bits(octaves),
                          bits(offsets_[kOffsetCutoff]),
                          envOut ? bits(envOut[l][0]) : 0u,
                          envOut ? bits(envOut[l][1]) : 0u,
                          envOut ? bits(envOut[l][2]) : 0u,
                          1};
  if (mayStand && key == laneFilterKey_) {
    // The lane's own targets stand; what other lanes and the shared
    // application overwrite since is written again as the lane left it.
    for (int f = 0; f < kFilters; ++f) {
      const LaneFilterShared& w = laneFilterShared_[static_cast<std::size_t>(f)];
      const std::size_t fi = static_cast<std::size_t>(f);
      st.baseCutTarget[fi] = w.baseCut;
      if (w.hasRes) st.baseResTarget[fi] = w.baseRes;
      if (w.hasDrive) takeLaneDrive_(f, w.drive);
    }
    return;
  }
  laneFilterKey_ = mayStand ? key : LaneFilterKey{};
  const float tolerance = std::min(params_->voiceTolerance, 1.0f);
  const float tol = tolerance > 0.0f ? std::exp2(tolerance * kToleranceCutoffOctaves * offsets_[kOffsetCutoff]) : 1.0f;
  for (int f = 0; f < kFilters; ++f) {
    const std::size_t fi = static_cast<std::size_t>(f);
    LaneFilterShared& w = laneFilterShared_[fi];
    w.hasRes = w.hasDrive = 0;
    const FilterPatch vf = filterPatch(*params_, f);
    const float cutMod = laneMod_(kDstCutoff[f]);
    const float m = cutMod != 0.0f ? std::exp2(cutMod * kLog2Of1000) : 1.0f;
    const float kt = std::clamp(vf.keyTrackMatrix > kAbsentMatrix ? vf.keyTrackMatrix + 2.0f * laneMod_(kDstKeyTrack[f])
                                                                 : vf.keyTrack,
                                -1.0f, 1.0f);
    const float keyFactor = note_ >= 0 && kt != 0.0f ? std::exp2(kt * octaves) : 1.0f;
    const float a = std::clamp(vf.envAmountMatrix > kAbsentMatrix
                                   ? vf.envAmountMatrix + 2.0f * laneMod_(kDstEnvAmount[f])
                                   : vf.envAmount,
                               -1.0f, 1.0f);
    const float e = envOut ? envOut[l][f] : 0.0f;
    const float envFactor = std::fabs(a) > kLiveAmount ? std::exp2(a * e * kOctavesPerUnit) : 1.0f;
    const float x = vf.crossFm;
    const float e2 = envOut ? envOut[l][kCrossFmEnv[f]] : 0.0f;
    const float xFactor = std::fabs(x) > kLiveAmount ? std::exp2(x * e2 * kOctavesPerUnit) : 1.0f;
    const float c = vf.cutoff * keyFactor * tol;
    if (!std::isnan(c)) {
      st.cutTargetL[fi][l] = std::clamp(c, kMinCutoff, kMaxCutoff);
      st.cutTargetR[fi][l] = st.cutTargetL[fi][l];
    }
    const float base = vf.cutoff * keyFactor * envFactor * xFactor * m;
    st.baseCutTarget[fi] = std::isnan(base) ? kMinCutoff : std::max(std::clamp(base, kMinCutoff, kMaxCutoff), kMinCutoff);
    w.baseCut = st.baseCutTarget[fi];
    if (std::isfinite(a)) st.envAmtTarget[fi][l] = std::clamp(kOctavesPerUnit * a, -kMaxOctaves, kMaxOctaves);
    if (std::isfinite(x)) st.crossFmTarget[fi][l] = std::clamp(kOctavesPerUnit * x, -kMaxOctaves, kMaxOctaves);
    const float q = clamp01(clamp01(vf.res) + laneMod_(kDstRes[f]));
    const float bigQ = kMinQ + kQSpan * q * q * q;
    if (!std::isnan(bigQ)) {
      st.resTarget[fi][l] = bigQ;
      st.baseResTarget[fi] = bigQ;
      w.baseRes = bigQ;
      w.hasRes = 1;
    }
    float d = vf.driveMatrix > kAbsentMatrix ? clamp01(vf.driveMatrix + laneMod_(kDstDrive[f])) : vf.drive;
    if (vf.model == kModelSvf)
      d /= 1.0f + 2.0f * std::min(std::sqrt(q / kSvfDriveRes), 1.0f);
    else if (vf.model != kModelLadder && vf.model != kModelDiode)
      d /= 1.0f + 2.0f * q * q * q;
    if (!std::isfinite(d)) continue;
    w.drive = clamp01(d);
    w.hasDrive = 1;
    takeLaneDrive_(f, w.drive);
  }
}

void PolyTestVoice::takeLaneDrive_(int f, float drive) {
  PolyFilterStage& st = core_->filt;
  const std::size_t fi = static_cast<std::size_t>(f);
  const std::size_t l = static_cast<std::size_t>(lane_);
  st.driveTarget[fi][l] = drive;
  if (!core_->laneActive[lane_]) st.lane[fi].driveLane[l] = drive;
  float most = 0.0f;
  for (int k = 0; k < kLanes; ++k) most = std::max(most, st.driveTarget[fi][k]);
  if (most != core_->patch.driveTargetMax[fi]) {
    core_->patch.driveTargetMax[fi] = most;
    st.updateLin1xAll_();
  }
}

} // namespace vxnode
