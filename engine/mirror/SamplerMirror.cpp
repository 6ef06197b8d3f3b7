// The sampler's share of the mirror pass: the sampler layer's settings with
// the synthesizer envelope its amplifier may follow and the root of a
// single-zone sampler; then, in the effect stage, its two filter cascades and
// the unison table and granular source it borrows from an oscillator.
#include <algorithm>
#include <cmath>

#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/mirror/FilterSnap.h"
#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/ModRead.h"
#include "engine/mirror/ParamMirror.h"
#include "engine/mirror/RowApply.h"
#include "engine/mod/Lfo.h"
#include "engine/osc/Unison.h"
#include "engine/mirror/FrontHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/sampler/PolySamplerLayer.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {

using namespace mirror::sp;
using mirror::kSwitchOn;

int trunc(double v) { return static_cast<int>(v); }
// A selector read as trunc(value + 0.5): its nearest entry.
constexpr double kNearestEntry = 0.5;

// playback
constexpr int kSampRootDst = moddst::kSamplerRootNote;
constexpr int kSampPitchDst = moddst::kSamplerPitch;
enum PlayMode { kPlayLoop = 1, kPlayOneShot = 2, kPlayReverse = 3, kPlayLoopReverse = 4, kPlayLoopForwardReverse = 5 };
constexpr int kLoopForward = 1;
constexpr int kLoopForwardReverse = 2;
constexpr int kMaxKey = 127;

// the envelope the amplifier follows: 0 the zones' own, 1..6 Env1..Env6
constexpr int kMaxEnvSource = 6;
constexpr int kPercentEnvs = 3; // Env1..Env3 keep sustain in percent
constexpr double kPercent = 0.01;
constexpr float kMinFollowMs = 0.5f;
constexpr float kSecondsPerMinute = 60.0f;
constexpr float kMinTempo = 0.1f;
constexpr int kMaxSyncIndex = 31;

// microphone levels: decibels to gain, silent at -90 dB and below, at most 4
constexpr int kMicDst[PolySamplerLayer::kMics] = {340, 341, 342, 343};
constexpr double kMicFloorDb = -90.0;
constexpr double kDbToExponent = 0.05;
constexpr float kMaxMicGain = 4.0f;

// filter cascades: F1's cutoff spans three decades per unit of offset
constexpr int kF1CutoffDst = moddst::kFilter1Cutoff;
constexpr int kF1ResDst = moddst::kFilter1Resonance;
constexpr double kLog2Of1000 = 9.965784;
constexpr float kMinCascadeHz = 20.0f;
constexpr float kMaxCascadeHz = 20000.0f;
constexpr int kNoiseTypeSample = 11;
constexpr double kVowelMorphOn = 0.0001;
constexpr float kVowelStep = 0.25f;
constexpr double kKeyTrackOffsetScale = 2.0;
constexpr float kMiddleCHz = 261.62561f;
constexpr int kMiddleC = 60;
constexpr float kCentsPerOctaveDown = -1200.0f;
struct SlotSource {
  int param, dst;
};
constexpr SlotSource kSlotVowelMorph[SamplerFilterCascade::kSlots] = {
    {kVowelMorph, 302}, {kF2VowelMorph, 694}, {kF3VowelMorph, 695}};
constexpr int kSlotVowel[SamplerFilterCascade::kSlots] = {kFormantVowel, kF2Vowel, kF3Vowel};
constexpr SlotSource kSlotKeyTrack[SamplerFilterCascade::kSlots] = {
    {kFilterKeytrack, 41}, {kF2KeyTrk, 42}, {kF3KeyTrk, 43}};

// borrowed unison: at most eight sub-voices, weights from the blend
constexpr int kMaxSamplerSubs = 8;
constexpr float kCentreBlendCut = 0.6f;
constexpr float kSideBlendRise = 0.6f;
constexpr float kWeightPower = 2.0f;
constexpr float kMinWeightSum = 1e-12f;
constexpr float kMinDetuneCurve = 0.1f;
constexpr float kMaxDetuneCurve = 4.0f;
constexpr float kOctavesPerCent = 0.00083333335f;
using vxmath::single::kCentsPerOctave;
constexpr float kMaxSubGain = 1.5f;
constexpr float kMaxCustomGain = 1.0f;
// "Gran WT Follow" and "Gran Smp Follow" sources of an oscillator
constexpr int kSourceGranWtFollow = 4;
constexpr int kSourceGranSmpFollow = 5;

// the lower bound for a value below it, else at most the upper bound
float limit(float v, float lo, float hi) {
  if (v < lo) return lo;
  return std::min(v, hi);
}

// Seconds of one envelope time unit when the envelope's sync index y is on:
// the length of the division at the engine's tempo and bar; 1 when free.
float envelopeTempoScale(const TestParams& p, int y) {
  if (y < 1) return 1.0f;
  const float bpm = std::max(p.tempoBpm, kMinTempo);
  return kSecondsPerMinute / bpm * syncBeatsInBar(std::min(y, kMaxSyncIndex), p.beatsPerBar);
}

// The synthesizer envelope the amplifier follows, its times scaled by the
// envelope's tempo sync.
void followEnvelope(const ModReader& r, const TestParams& p, int source, PolySamplerLayer& s) {
  const int e = source == 0 ? 0 : source - 1;
  const mirror::EnvParamRow& q = mirror::envParamRows()[static_cast<std::size_t>(e)];
  const mirror::EnvDstRow& d = mirror::envDstRows()[static_cast<std::size_t>(e)];
  const float t = envelopeTempoScale(p, trunc(r.plain(q.sync)));
  // Read here with every route: the records hold the voices' values, which
  // leave out the routes the voices apply themselves.
  auto modded = [&](int param, int dst) { return static_cast<float>(r.mod(param, dst)); };
  s.followDelayMs = t * std::max(modded(q.delay, d.delay), 0.0f);
  s.followHoldMs = t * std::max(modded(q.hold, d.hold), 0.0f);
  const bool early = e < kPercentEnvs;
  s.followKeyTrack = modded(q.keyTrack, d.keyTrack);
  s.followAtkCurve = modded(q.atkPow, d.atkPow);
  s.followDecCurve = modded(q.decPow, d.decPow);
  s.followRelCurve = modded(q.relPow, d.relPow);
  s.followLoop = early ? p.envLoop[e] : p.envLoop46[e - kPercentEnvs];
  s.followLoopAmt = modded(q.loopAmt, d.loopAmt);
  s.followRetrig = early ? p.envRetrig[e] : p.envRetrig46[e - kPercentEnvs];
  s.followMultiPoint = source >= 1 && p.envMode[e] != 0 ? 1 : 0;
  s.followIndex = e;
  auto time = [&](int param, int dst) {
    return std::max(t * static_cast<float>(r.mod(param, dst)), kMinFollowMs);
  };
  s.followAttackMs = time(q.attack, d.attack);
  s.followDecayMs = time(q.decay, d.decay);
  s.followReleaseMs = time(q.release, d.release);
  const float f = static_cast<float>(early ? kPercent : 1.0);
  s.followSustain = std::clamp(f * static_cast<float>(r.mod(q.sustain, d.sustain)), 0.0f, 1.0f);
}

// Gain of a microphone level in decibels.
float micGain(double db) {
  const float g = db > kMicFloorDb ? static_cast<float>(std::pow(10.0, kDbToExponent * db)) : 0.0f;
  return std::min(g, kMaxMicGain);
}

// The settings of one cascade; the slot switches are the caller's.
// middleCCents: how far the tuning in force moves middle C from equal
// temperament (0 without a table).
void mirrorCascade(const ModReader& r, const TestParams& p, float middleCCents, SamplerFilterCascade& c) {
  mirror::applyRows(r, c, mirror::cascadeFloatRows());
  mirror::applyRows(r, c, mirror::cascadeIntRows());

  // F1 cutoff: the voice filter's snapped cutoff moved by three decades per unit of offset
  const float cutoff = snappedFilterCutoff(r) *
                       static_cast<float>(std::exp2(static_cast<double>(r.offset(kF1CutoffDst)) * kLog2Of1000));
  c.slotCutoffHz[0] = limit(cutoff, kMinCascadeHz, kMaxCascadeHz);
  const double res = static_cast<double>(snappedFilterResonance(r)) + static_cast<double>(r.offset(kF1ResDst));
  c.slotRes[0] = static_cast<float>(res < 0.0 ? 0.0 : std::min(res, 1.0));

  // vowel: the morph while it is above zero, else the chosen vowel's position
  for (int i = 0; i < SamplerFilterCascade::kSlots; ++i) {
    const SlotSource& m = kSlotVowelMorph[i];
    const double x = std::clamp(r.plain(m.param) + static_cast<double>(r.offset(m.dst)), 0.0, 1.0);
    c.slotVowelPos[static_cast<std::size_t>(i)] =
        x > kVowelMorphOn ? static_cast<float>(x) : static_cast<float>(trunc(r.plain(kSlotVowel[i]))) * kVowelStep;
  }
  for (int i = 0; i < SamplerFilterCascade::kSlots; ++i) {
    const SlotSource& k = kSlotKeyTrack[i];
    const double s = r.plain(k.param) + kKeyTrackOffsetScale * static_cast<double>(r.offset(k.dst));
    c.slotKeyTrack[static_cast<std::size_t>(i)] = static_cast<float>(s < -1.0 ? -1.0 : std::min(s, 1.0));
  }

  // key tracking is relative to middle C as tuned, shifted by the octave
  float f = p.customTuning ? p.noteFreqHz[kMiddleC] : kMiddleCHz;
  if (!(f > 1.0f)) f = kMiddleCHz;
  // A table that moves middle C moves the played key with it: middle C as
  // tuned leaves the cutoff where it is.
  if (middleCCents != 0.0f && std::isfinite(middleCCents)) f *= std::exp2(middleCCents / -kCentsPerOctaveDown);
  const float shift = p.transposeCents.load(std::memory_order_relaxed) -
                      p.masterTuneCents.load(std::memory_order_relaxed);
  if (shift != 0.0f) f *= std::exp2(shift / kCentsPerOctaveDown);
  c.keyTrackRefHz = f > 1.0f ? f : kMiddleCHz;
}

// The sub-voice table of the oscillator record R, at most eight sub-voices.
void borrowUnison(const TestParams::OscParams& R, int panMode, PolySamplerLayer& s) {
  const int n = R.unisonVoices;
  const int count = n < 2 ? 1 : std::min(n, kMaxSamplerSubs);
  const int odd = count % 2;
  const int centres = odd ? 1 : 2;
  const int sides = count - centres;
  float centre = 0.0f, side = 0.0f;
  if (centres >= count) {
    centre = std::sqrt(2.0f / static_cast<float>(centres));
  } else {
    const float b = std::clamp(R.uniBlend, 0.0f, 1.0f);
    const float c0 = 1.0f - kCentreBlendCut * b;
    const float s0 = kSideBlendRise - kSideBlendRise * std::pow(1.0f - b, kWeightPower);
    const float q = c0 * c0 * static_cast<float>(centres) + s0 * s0 * static_cast<float>(sides);
    const float k = q > kMinWeightSum ? std::sqrt(2.0f / q) : 1.0f;
    centre = c0 * k;
    side = s0 * k;
  }
  auto weight = [&](int i) { return i < centres ? centre : side; };
  const float curve = limit(R.uniDetunePow, kMinDetuneCurve, kMaxDetuneCurve);
  const float spread = std::clamp(R.uniSpread, 0.0f, 1.0f);
  const float cents = R.uniDetuneCents;
  const int mode = R.detuneMode;

  if (mode == vxunison::kCustom) {
    for (int i = 0; i < PolySamplerLayer::kUnisonSubs; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (i < count) {
        // the custom bars: detune, pan and level per copy
        s.uniSubDetune[k] = limit(cents * R.customPosA[i] / kCentsPerOctave, -1.0f, 1.0f);
        s.uniSubPan[k] = limit(R.customPosB[i], -1.0f, 1.0f);
        s.uniSubGain[k] = limit(R.customGain[i], 0.0f, kMaxCustomGain);
      } else {
        s.uniSubGain[k] = 0.0f;
      }
    }
    s.uniComputed = 0;
    return;
  }

  vxunison::SubLayout sub[kMaxSamplerSubs];
  float a = 0.0f, b = 0.0f;
  for (int i = 0; i < count; ++i) {
    sub[i] = vxunison::computeSub(mode, i, count, count + odd, curve, panMode);
    const float w = weight(i);
    a += w * w;
    b += (w * sub[i].gain) * (w * sub[i].gain);
  }
  const float norm = a > kMinWeightSum && b > kMinWeightSum ? std::sqrt(a / b) : 1.0f;
  for (int i = 0; i < PolySamplerLayer::kUnisonSubs; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (i < count) {
      s.uniSubDetune[k] = limit(sub[i].detune * cents * kOctavesPerCent, -1.0f, 1.0f);
      s.uniSubPan[k] = limit(sub[i].pan * spread, -1.0f, 1.0f);
      s.uniSubGain[k] = limit(norm * sub[i].gain * weight(i), 0.0f, kMaxSubGain);
    } else {
      s.uniSubGain[k] = 0.0f;
    }
  }
  s.uniComputed = 1;
}

void borrowGranular(const ModReader& r, const TestParams::OscParams& R, int osc, PolySamplerLayer& s) {
  s.srcGrainDensity = R.grainDensity;
  s.srcGrainSizeMs = R.grainSizeMs;
  s.srcGrainPos = R.grainPos;
  s.srcGrainScan = R.grainScan;
  s.srcGrainDry = R.grainDry;
  const int source = trunc(r.plain(kOscSource[osc]));
  s.srcGrainFollow = source == kSourceGranWtFollow || source == kSourceGranSmpFollow ? 1 : 0;
  s.srcGrainSpray = R.grainSpray;
  s.srcGrainJitter = R.grainJitter;
  s.srcGrainPitch = R.grainPitch;
  s.srcGrainShape = R.grainShape;
  s.srcGrainShimmer = R.grainShimmer;
  s.srcGrainReverse = R.grainReverse;
  s.srcGrainSpread = R.grainSpread;
}

} // namespace

void ParamMirror::samplerLayer_(const FrontHost& host, TestParams& p, const MirrorInputs& in) {
  const ModReader r(host, in.modOffset, in.modReads);
  const int source = std::clamp(trunc(r.plain(kSamplerEnvSource)), 0, kMaxEnvSource);
  p.samplerEnvSource = source;
  if (!in.sampler) return;
  PolySamplerLayer& s = *in.sampler;
  mirror::applyRows(r, s, mirror::samplerFloatRows());
  mirror::applyRows(r, s, mirror::samplerIntRows());

  // play mode, tuning and the envelope the amplifier follows
  const int root = static_cast<int>(std::lround(r.mod(kSampRoot, kSampRootDst)));
  s.rootKey = root;
  const int mode = trunc(r.plain(kSampPlayMode) + kNearestEntry);
  s.loopMode = mode == kPlayLoop || mode == kPlayLoopReverse ? kLoopForward
               : mode == kPlayLoopForwardReverse         ? kLoopForwardReverse
                                                         : 0;
  s.oneShot = mode == kPlayOneShot ? 1 : 0;
  s.reverse = mode == kPlayReverse || mode == kPlayLoopReverse ? 1 : 0;
  s.transposeCents = p.transposeCents.load(std::memory_order_relaxed);
  s.octaveCents = p.octaveCents;
  s.pitchSemitones = static_cast<int>(std::lround(r.mod(kSampPitch, kSampPitchDst)));
  followEnvelope(r, p, source, s);

  // loading, microphones and controllers
  s.drumMode = mode == kPlayOneShot || r.plain(kSampDrumMode) > kSwitchOn ? 1 : 0;
  // a restore or a deferred instrument load decides streaming itself
  if (!host.restoreInProgress())
    s.diskStream.store(r.plain(kSampDiskStream) > kSwitchOn ? 1 : 0, std::memory_order_relaxed);
  constexpr int kMic[PolySamplerLayer::kMics] = {kMicClose, kMicTree, kMicAmb, kMicWide};
  for (int m = 0; m < PolySamplerLayer::kMics; ++m)
    s.micGain[static_cast<std::size_t>(m)] = micGain(r.mod(kMic[m], kMicDst[m]));
  s.modWheel = in.modWheel;
  samplerControllers_(s);
  lastRoot_ = root;
  samplerRoot_(s, root);
}

void ParamMirror::samplerControllers_(PolySamplerLayer& s) {
  s.expression = std::clamp(static_cast<float>(s.expressionCc()) / static_cast<float>(PolySamplerLayer::kMaxController),
                            0.0f, 1.0f);
}

void ParamMirror::samplerRoot_(PolySamplerLayer& s, int root) {
  const int zoneSet = s.zoneSetGeneration.load(std::memory_order_acquire);
  if (zoneSet != appliedZoneSet_) {
    // a new set of zones keeps the roots it came with
    appliedZoneSet_ = zoneSet;
    appliedRoot_ = root;
    return;
  }
  if (root == appliedRoot_) return;
  // the zones' owner sets it with the queued edits (the render at its next
  // block, a writer before it changes the list, the idle tick while stopped)
  if (s.zoneCount() == 1) s.requestSingleZoneRoot(zoneSet, std::clamp(root, 0, kMaxKey));
  appliedRoot_ = root;
}

void mirrorSamplerFx(const FrontHost& host, const TestParams& p, const MirrorInputs& in) {
  const ModReader r(host, in.modOffset, in.modReads);
  const float middleCCents = in.sampler ? in.sampler->keyTuneCents(kMiddleC) : 0.0f;
  if (in.samplerCascade) {
    mirror::applyRows(r, *in.samplerCascade, mirror::samplerCascadeSwitchRows());
    mirrorCascade(r, p, middleCCents, *in.samplerCascade);
  }
  // the noise-sample path follows the filters only while it plays a sample
  if (in.noiseCascade && trunc(r.plain(pid::kNoiseType)) == kNoiseTypeSample) {
    mirror::applyRows(r, *in.noiseCascade, mirror::noiseCascadeSwitchRows());
    mirrorCascade(r, p, middleCCents, *in.noiseCascade);
  }
  if (!in.sampler) return;
  PolySamplerLayer& s = *in.sampler;

  // The oscillator's record leaves out the routes its voices apply
  // themselves; the sampler has no such slots, so it reads every route.
  const int cap = unisonCapOf(in.engineQuality);
  TestParams::OscParams R;
  const int uni = trunc(r.plain(kSampUnisonOsc) + kNearestEntry);
  if (uni < 1) {
    s.uniStackId = 0;
    s.uniActive = 0;
    s.uniComputed = 0;
  } else {
    const int n = std::min(uni, TestParams::kNumOsc) - 1;
    borrowedOscRecord(r, p, n, cap, R);
    borrowUnison(R, p.uniPan, s);
    s.uniStackId = R.uniStack;
    s.uniActive = 1;
  }

  const int gran = trunc(r.plain(kSampGranularOsc));
  const int granOsc = gran < 1 ? 0 : std::min(gran, TestParams::kNumOsc);
  s.granSourceOsc.store(granOsc, std::memory_order_relaxed);
  if (granOsc > 0) {
    borrowedOscRecord(r, p, granOsc - 1, cap, R);
    borrowGranular(r, R, granOsc - 1, s);
  }
}

} // namespace vxnode
