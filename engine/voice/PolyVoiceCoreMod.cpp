// Per-voice modulation of the voice core tick: the six voice envelopes,
// the filter envelopes, the LFOs, pressure and the modulation slots, with
// their preparation, reset and setters.
#include <algorithm>
#include <array>
#include <limits>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/mod/LfoRun.h"
#include "engine/mod/ModMath.h"
#include "engine/mod/ModMatrix.h"
#include "engine/voice/CountedTicks.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

using vxsimd::F8;

namespace {
// The filter envelopes' fixed shape after preparation (seconds).
constexpr float kFilterEnvAttack = 0.0005f;
constexpr float kFilterEnvDecay = 0.2f;
constexpr float kFilterEnvRelease = 0.0005f;
// Block limit of the per-voice LFO nodes.
constexpr int kLfoBlockLimit = 512;
// Envelopes not needed catch up in steps of this many samples.
constexpr int kCatchUp = 64;
constexpr int kAdsrBlock = 64;
constexpr double kXfadeSec = 0.005;
constexpr int kMinXfade = 16;
constexpr double kPressureSec = 0.015;
constexpr float kStartRampFloor = 1e-4f;
constexpr float kStartLevelFloor = 1e-6f;
constexpr float kReachFloor = 1e-6f;
constexpr float kStereoOffsetOn = 1e-6f;
constexpr float kAmpRefFloor = 1e-5f;
constexpr std::uint64_t kHashStart = 0x14650FB0739D0383ull;
constexpr std::uint64_t kHashMul = 0x100000001B3ull;
// Voice source and destination ids the slots treat specially.
constexpr int kVsEnv1 = 1, kVsEnv6 = 6, kVsLfo1 = 7, kVsLfo8 = 14, kVsFenv1 = 23, kVsFenv3 = 25;
constexpr int kVsKeytrack = 27, kVsNoteNumber = 30, kVsSlide = 26;
constexpr int kVsMpEnv4 = 53, kVsMpEnv6 = 55;
constexpr int kVsVelocity = 15, kVsLift = 50, kVsRandNote = 51, kVsNoteCount = 52, kVsOctave = 58, kVsStereo = 59;
constexpr float kNoteCycleSteps = 15.0f, kTwelfth = 1.0f / 12.0f;
// Global sources one value serves for all of a core's lanes.
constexpr int kSharedSources[] = {
    modsrc::kModWheel, modsrc::kMacro1, modsrc::kMacro1 + 1, modsrc::kMacro1 + 2, modsrc::kMacro1 + 3,
    modsrc::kPitchBend, modsrc::kExpression, modsrc::kXyX, modsrc::kXyY, modsrc::kAudioPitch,
    modsrc::kAudioConfidence, modsrc::kAudioEnvelope, modsrc::kChaos, modsrc::kBeat, modsrc::kRand1,
    modsrc::kRand1 + 1, modsrc::kRand1 + 2, modsrc::kRand4, modsrc::kAudioBrightness, modsrc::kAudioBrightness + 1,
    modsrc::kAudioBrightness + 2, modsrc::kAudioBrightness + 3, modsrc::kAudioBrightness + 4,
    modsrc::kAudioBrightness + 5, modsrc::kAudioBrightness + 6, modsrc::kAudioBrightness + 7,
    modsrc::kAudioBrightness + 8,
    modsrc::kXy2X, modsrc::kXy2Y, modsrc::kXMorphA, modsrc::kXMorphB, modsrc::kXMorph2A, modsrc::kXMorph2B,
    modsrc::kArp1Mod1, modsrc::kArp1Mod1 + 1, modsrc::kArp1Mod1 + 2, modsrc::kArp1Mod1 + 3, modsrc::kArp1Mod1 + 4,
    modsrc::kArp1Mod1 + 5, modsrc::kArp1Mod1 + 6, modsrc::kArp2Mod4};
constexpr int kSharedCount = static_cast<int>(std::size(kSharedSources));
// Each shared source's voice source (0 for none) and whether it is bipolar
// whatever the global matrix says, found once: the table of every block's
// hand-over then costs a load where it cost two calls a source and core.
// An envelope would take its voice source from the core's envelope modes:
// where one is shared, `modeFree` is false and the modes are asked each time.
// The same by global source id: `voiceOf` is 0 for a source not shared.
struct SharedSourceMap {
  std::uint8_t voice[kSharedCount];
  bool bipolar[kSharedCount];
  std::uint8_t voiceOf[kNumModSources];
  bool bipolarOf[kNumModSources];
  bool modeFree;
};
SharedSourceMap makeSharedSourceMap() {
  SharedSourceMap m{};
  m.modeFree = true;
  for (int i = 0; i < kSharedCount; ++i) {
    const int g = kSharedSources[i];
    const int v = voiceSourceFor(g, 0, 0, 0);
    m.modeFree = m.modeFree && v == voiceSourceFor(g, 1, 1, 1);
    m.voice[i] = v > 0 && v < kNumVoiceSources ? static_cast<std::uint8_t>(v) : std::uint8_t{0};
    m.bipolar[i] = isBipolarModSource(g);
    m.voiceOf[g] = m.voice[i];
    m.bipolarOf[g] = m.bipolar[i];
  }
  return m;
}
static_assert(kNumModSources <= 128, "the moved sources are two words of bits");
const SharedSourceMap kSharedMap = makeSharedSourceMap();
constexpr int kVdAmp = 1, kVdWt1 = 15, kVdWt3 = 17, kVdRawFirst = 21, kVdRawLast = 26;
constexpr float kKeySpan = 67.0f, kMiddleC = 60.0f, kMaxNote = 127.0f;

int envOfSource(int s) {
  if (s >= kVsEnv1 && s <= kVsEnv6) return s - kVsEnv1;
  if (s >= kVsMpEnv4 && s <= kVsMpEnv6) return 3 + s - kVsMpEnv4;
  return -1;
}
int lfoOfSource(int s) { return s >= kVsLfo1 && s <= kVsLfo8 ? s - kVsLfo1 : -1; }
int fenvOfSource(int s) { return s >= kVsFenv1 && s <= kVsFenv3 ? s - kVsFenv1 : -1; }
float lane(const F8& v, int l) {
  alignas(32) float a[8];
  v.store(a);
  return a[l];
}
std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  static_assert(sizeof b == sizeof f);
  __builtin_memcpy(&b, &f, sizeof b);
  return b;
}
} // namespace

// ---------------------------------------------------------------------------
// Preparation and reset

void PolyVoiceCore::prepareMod_(double fs) {
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    mod.env[k].prepare(fs);
    mod.mpEnv[k].prepare(fs);
  }
  // Filter envelopes get their fixed shape: 0.5 ms attack and release, 200 ms
  // decay to silence.
  for (AdsrEnvPoly& fe : mod.filterEnv) {
    fe.prepare(fs);
    fe.setTimes(fe.delay, kFilterEnvAttack, fe.hold, kFilterEnvDecay, kFilterEnvRelease);
    fe.setSustainTarget(0.0f);
    fe.laneSustain.fill(0.0f);
  }
  for (LfoPoly& lfo : mod.lfo)
    for (Lfo& node : lfo.lanes) node.prepare(fs, kLfoBlockLimit);
  mod.xfadeLen = std::max(kMinXfade, static_cast<int>(fs * kXfadeSec));
  mod.pressureCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kPressureSec * fs)));
  for (auto& coefs : mod.lfoSmoothCoef) coefs.fill(1.0f);
  for (auto& amounts : mod.lfoSmoothAmount) amounts.fill(std::numeric_limits<float>::quiet_NaN());
  for (auto& table : mod.lfoSmoothState)
    for (auto& s : table) s.fill(CoreModState::kUnsetState);
  mod.wtEnd.fill(1.0f);
  mod.envReach.fill(1.0f);
  // Sources that swing -1..1 by nature: keytrack, pitch bend, MPE slide,
  // chaos and the voice's stereo side.
  for (int s : {27, 22, 26, 29, 59}) mod.srcBipolar[static_cast<std::size_t>(s)] = 1;
  for (auto& r : mod.laneReach) r.fill(1.0f);
}

void PolyVoiceCore::resetMod_() {
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    for (int l = 0; l < kLanes; ++l) {
      mod.env[k].resetLane(l);
      mod.mpEnv[k].resetLane(l);
    }
    mod.envValue[k] = F8::zero();
    mod.envSkip[k] = mod.envOther[k] = mod.xfadeRemain[k] = 0;
  }
  mod.restTicks = 0;
  for (AdsrEnvPoly& fe : mod.filterEnv)
    for (int l = 0; l < kLanes; ++l) fe.resetLane(l);
  for (LfoPoly& lfo : mod.lfo)
    for (Lfo& node : lfo.lanes) node.reset();
  for (int l = 0; l < kLanes; ++l) unsetLfoSmoothing_(l, true);
  for (int d = 0; d < kNumVoiceDests; ++d) {
    const auto u = static_cast<std::size_t>(d);
    mod.accum[u] = mod.accumR[u] = mod.accumL[u] = F8::zero();
  }
  ++mod.accumWideWrites;
  mod.ampStereo = F8::zero();
}

void PolyVoiceCore::panicMod_() {
  for (LfoPoly& lfo : mod.lfo)
    for (Lfo& node : lfo.lanes) node.reset();
  for (int l = 0; l < kLanes; ++l) unsetLfoSmoothing_(l, true);
}

void PolyVoiceCore::unsetLfoSmoothing_(int l, bool clearOutputs) {
  const auto u = static_cast<std::size_t>(l);
  for (auto& table : mod.lfoSmoothState)
    for (auto& lanes : table) lanes[u] = CoreModState::kUnsetState;
  if (!clearOutputs) return;
  for (int i = 0; i < CoreModState::kLfos; ++i) {
    const auto k = static_cast<std::size_t>(i);
    mod.lfoOut[k][u] = mod.lfoOut1[k][u] = mod.lfoOut2[k][u] = 0.0f;
  }
}

// ---------------------------------------------------------------------------
// Envelopes, LFOs and pressure

unsigned PolyVoiceCore::envNeededBits_(bool silent) const {
  unsigned bits = 1u;
  for (int e = 1; e < CoreModState::kEnvs; ++e) {
    bool needed = (mod.envUsed[e] && !silent) || (e >= 3 && mod.envMode[e] == CoreModState::kModeMultiPoint);
    for (int g = 0; g < kGroups; ++g) needed = needed || ampEnvChoice[g] == e;
    if (needed) bits |= 1u << e;
  }
  return bits;
}

// Every count moves by one a tick and nothing else reads them inside the
// block, so while the envelopes rest the ticks are only counted until the
// first count comes due (mod.restFire).
void PolyVoiceCore::planRestCatchUps_(unsigned neededBits) {
  std::uint32_t counted = 0;
  for (int e = 0; e < CoreModState::kEnvs; ++e)
    if (neededBits >> e & 1u) counted |= 1u << e;
  for (int f = 0; f < CoreModState::kFilterEnvs; ++f)
    if (!fenvLive_(f)) counted |= 1u << (CoreModState::kRestFenvBit + f);
  mod.restCounted = counted;
  mod.restTicks = 0;
  nextRestFire_();
}

void PolyVoiceCore::nextRestFire_() {
  // A count c comes due on the (kCatchUp - c)-th tick, or the next one when already past it.
  int fire = kCatchUp;
  auto due = [&](int count) { fire = std::min(fire, std::max(1, kCatchUp - count)); };
  for (int e = 0; e < CoreModState::kEnvs; ++e) due(mod.restCounted >> e & 1u ? mod.envOther[e] : mod.envSkip[e]);
  for (int f = 0; f < CoreModState::kFilterEnvs; ++f)
    if (mod.restCounted >> (CoreModState::kRestFenvBit + f) & 1u) due(mod.fenvSkip[f]);
  mod.restFire = fire;
}

void PolyVoiceCore::tickEnvelopeCatchUps_() {
  const int k = mod.restTicks;
  mod.restTicks = 0;
  // A count fires when its k-th increment would pass kCatchUp - 1.
  auto reaches = [k](int& count) {
    if (count + k - 1 < kCatchUp - 1) {
      count += k;
      return false;
    }
    count = 0;
    return true;
  };
  for (int e = 0; e < CoreModState::kEnvs; ++e) {
    const bool mp = mod.envMode[e] == CoreModState::kModeMultiPoint;
    const bool needed = (mod.restCounted >> e & 1u) != 0;
    if (!reaches(needed ? mod.envOther[e] : mod.envSkip[e])) continue;
    // A needed envelope's other form catches up, an unneeded one its own.
    if (mp == needed) {
      AdsrEnvPoly& adsr = mod.env[e];
      adsr.stepFactor = static_cast<float>(kAdsrBlock);
      adsr.tick();
      adsr.stepFactor = 1.0f;
    } else {
      for (MultiPointEnv& l : mod.mpEnv[e].lanes) l.tickByN(kCatchUp);
    }
  }
  for (int f = 0; f < CoreModState::kFilterEnvs; ++f) {
    if (!(mod.restCounted >> (CoreModState::kRestFenvBit + f) & 1u) || !reaches(mod.fenvSkip[f])) continue;
    AdsrEnvPoly& fe = mod.filterEnv[f];
    fe.stepFactor = static_cast<float>(kAdsrBlock);
    fe.tick();
    fe.stepFactor = 1.0f;
  }
  nextRestFire_();
}

bool PolyVoiceCore::modAtRestNow_(unsigned neededBits, bool ramping) const {
  if (!inRender || ramping) return false;
  for (int e = 0; e < CoreModState::kEnvs; ++e) {
    if (mod.xfadeRemain[e] > 0) return false;
    if (!(neededBits >> e & 1u)) continue;
    if (mod.envMode[e] == CoreModState::kModeMultiPoint || !mod.env[e].atRest()) return false;
  }
  for (int f = 0; f < CoreModState::kFilterEnvs; ++f)
    if (fenvLive_(f) && !mod.filterEnv[f].atRest()) return false;
  for (int i = 0; i < CoreModState::kLfos; ++i)
    if (mod.lfoUsed[i]) return false;
  return true;
}

namespace {
// ENV 1 start ramp: a smoothstep from the level the lane still sounded at.
// Whether any lane's ramp moved.
bool tickStartRamp(CoreModState& mod) {
  const vxsimd::M8 counting = vxsimd::I8::loadu(mod.startRampCount) > vxsimd::I8::zero();
  // Most ticks find no ramp left on any lane: every gain is 1 and none carries.
  if (!counting.any()) {
    mod.startRampGain = F8::broadcast(1.0f);
    mod.startCarryAny = 0;
    return false;
  }
  alignas(32) float ramp[PolyVoiceCore::kLanes];
  alignas(32) float env1[PolyVoiceCore::kLanes];
  mod.envValue[0].store(env1);
  const int len = std::max(1, mod.startRampLen);
  // A lane's ramp moves only while it has samples left and its first
  // envelope is above the floor; with none moving every gain is 1. A lane
  // that has not sounded since the reset keeps its full count at level 0,
  // so it does not keep a part-filled core from resting.
  // A lane restarted while it sounded carries its gains over from the
  // first sample on, however low its new envelopes start: its ramp's
  // smoothstep crossfades them in the group gains (tickGroupAmplitudes_).
  const vxsimd::M8 carrying = counting & (F8::loadu(mod.startLevel) > F8::broadcast(kStartLevelFloor));
  const bool ramping = (counting & ((F8::load(env1) > F8::broadcast(kStartRampFloor)) | carrying)).any();
  alignas(32) float shape[PolyVoiceCore::kLanes];
  const unsigned carryBits = carrying.bits();
  for (int l = 0; l < PolyVoiceCore::kLanes && ramping; ++l) {
    int& remain = mod.startRampCount[l];
    ramp[l] = 1.0f;
    shape[l] = 1.0f;
    const bool carries = (carryBits >> l & 1u) != 0;
    if (remain > 0 && (carries || env1[l] > kStartRampFloor)) {
      const float t = static_cast<float>(len - remain) / static_cast<float>(len);
      const float s = t * t * (3.0f - 2.0f * t);
      if (carries)
        shape[l] = s;
      else
        ramp[l] = s;
      --remain;
    }
  }
  mod.startRampGain = ramping ? F8::load(ramp) : F8::broadcast(1.0f);
  mod.startCarryAny = carryBits != 0 ? 1 : 0;
  if (carryBits != 0) {
    mod.startCarryMask = F8(carrying.v);
    mod.startRampS = F8::load(shape);
  }
  return ramping;
}

// In a silent block whose needed envelopes all run their ADSR form, with no
// crossfade, no LFO read and every filter envelope asleep, a tick steps only
// the needed envelopes; the others' catch-up counts move as in a rest.
bool ticksCountable(const PolyVoiceCore& c, unsigned neededBits) {
  const CoreModState& m = c.mod;
  for (int e = 0; e < CoreModState::kEnvs; ++e) {
    if (m.xfadeRemain[e] > 0) return false;
    if ((neededBits >> e & 1u) && (m.envMode[e] == CoreModState::kModeMultiPoint || m.envSkip[e] != 0)) return false;
  }
  for (int i = 0; i < CoreModState::kLfos; ++i)
    if (m.lfoUsed[i]) return false;
  return true;
}
} // namespace

void PolyVoiceCore::tickEnvelopesLfos_() {
  // Which envelopes a tick needs moves only between block renders.
  if (modAtRest_) {
    if (++mod.restTicks >= mod.restFire) tickEnvelopeCatchUps_();
    return;
  }
  if (tCountedCore == this && silentBlock_) {
    if (++mod.restTicks >= mod.restFire) tickEnvelopeCatchUps_();
    // The rest needs every stepped envelope at rest.
    bool resting = true;
    for (unsigned b = envNeededInBlock_; b != 0; b &= b - 1) {
      const int e = std::countr_zero(b);
      mod.envValue[e] = F8::loadu(mod.env[e].tick().data());
      resting = resting && mod.env[e].atRest();
    }
    const bool ramping = tickStartRamp(mod);
    if (resting && modAtRestNow_(envNeededInBlock_, ramping)) {
      tCountedCore = nullptr;
      mod.settleRestTicks();
      modAtRest_ = true;
      planRestCatchUps_(envNeededInBlock_);
    }
    return;
  }
  const unsigned neededBits = inRender ? envNeededInBlock_ : envNeededBits_();
  // Voice envelopes: the needed ones every sample, the others in blocks.
  for (int e = 0; e < CoreModState::kEnvs; ++e) {
    const bool mp = mod.envMode[e] == CoreModState::kModeMultiPoint;
    const bool needed = (neededBits >> e & 1u) != 0;
    AdsrEnvPoly& adsr = mod.env[e];
    MultiPointEnvPoly& mpe = mod.mpEnv[e];
    auto advanceAdsr = [&](int n) {
      adsr.stepFactor = static_cast<float>(n);
      adsr.tick();
      adsr.stepFactor = 1.0f;
    };
    auto advanceMp = [&](int n) {
      for (MultiPointEnv& l : mpe.lanes) l.tickByN(n);
    };
    if (!needed) {
      if (mod.envSkip[e]++ >= kCatchUp - 1) {
        if (mp)
          advanceMp(kCatchUp);
        else
          advanceAdsr(kAdsrBlock);
        mod.envSkip[e] = 0;
      }
      continue;
    }
    if (mod.envSkip[e] > 0) {
      if (mp) {
        advanceMp(mod.envSkip[e]);
      } else {
        for (int i = 0; i < mod.envSkip[e]; ++i) adsr.tick();
      }
      mod.envSkip[e] = 0;
    }
    if (mod.envOther[e]++ >= kCatchUp - 1) {
      if (mp)
        advanceAdsr(kAdsrBlock);
      else
        advanceMp(kCatchUp);
      mod.envOther[e] = 0;
    }
    F8 out;
    if (mp) {
      alignas(32) float v[kLanes];
      for (int l = 0; l < kLanes; ++l) v[l] = mpe.lanes[static_cast<std::size_t>(l)].tick();
      out = F8::load(v);
    } else {
      out = F8::loadu(adsr.tick().data());
    }
    if (mod.xfadeRemain[e] > 0) {
      --mod.xfadeRemain[e];
      const float t = 1.0f - static_cast<float>(mod.xfadeRemain[e]) / static_cast<float>(mod.xfadeLen);
      const float s = t * t * (3.0f - 2.0f * t);
      out = mod.xfadeStart[e] + F8::broadcast(s) * (out - mod.xfadeStart[e]);
    }
    mod.envValue[e] = out;
  }

  const bool ramping = tickStartRamp(mod);

  // Filter envelopes.
  for (int f = 0; f < CoreModState::kFilterEnvs; ++f) {
    AdsrEnvPoly& fe = mod.filterEnv[f];
    if (fenvLive_(f)) {
      for (int i = 0; i < mod.fenvSkip[f]; ++i) fe.tick();
      mod.fenvSkip[f] = 0;
      mod.fenvValue[f] = F8::loadu(fe.tick().data());
    } else if (mod.fenvSkip[f]++ >= kCatchUp - 1) {
      fe.stepFactor = static_cast<float>(kAdsrBlock);
      fe.tick();
      fe.stepFactor = 1.0f;
      mod.fenvSkip[f] = 0;
    }
  }

  // LFOs that some slot reads; their smoothing and stereo partners.
  const bool stereo = mod.stereoLfo || mod.stereoNeeded;
  static_assert(sizeof(mod.lfoUsed) == sizeof(std::uint64_t));
  std::uint64_t used;
  std::memcpy(&used, mod.lfoUsed, sizeof used);
  for (int i = 0; used != 0 && i < CoreModState::kLfos; ++i) {
    if (!mod.lfoUsed[i]) continue;
    const auto u = static_cast<std::size_t>(i);
    const bool partner = stereo && mod.lfoStereoOn[i];
    const auto& raw = inRender ? tickLfoInBlock(mod.lfo[i], i, partner) : mod.lfo[i].tick();
    auto smooth = [&](int table, int l, float x) {
      const float c = mod.lfoSmoothCoef[u][static_cast<std::size_t>(l)];
      if (!mod.lfoSmoothOn[i] || c >= 1.0f) return x;
      float& s = mod.lfoSmoothState[static_cast<std::size_t>(table)][u][static_cast<std::size_t>(l)];
      if (s > 1e8f) s = x;
      s += c * (x - s);
      return s;
    };
    if (mod.lfoSmoothOn[i])
      for (int l = 0; l < kLanes; ++l) mod.lfoOut[u][static_cast<std::size_t>(l)] = smooth(0, l, raw[static_cast<std::size_t>(l)]);
    else
      mod.lfoOut[u] = raw;
    if (!stereo) continue;
    if (!mod.lfoStereoOn[i]) {
      mod.lfoOut1[u] = mod.lfoOut[u];
      mod.lfoOut2[u] = mod.lfoOut[u];
      continue;
    }
    for (int l = 0; l < kLanes; ++l) {
      Lfo& node = mod.lfo[i].lanes[static_cast<std::size_t>(l)];
      const float phi = 0.5f * mod.lfoStereoOffset[u][static_cast<std::size_t>(l)];
      mod.lfoOut2[u][static_cast<std::size_t>(l)] = smooth(2, l, node.stereoPartner(0, phi));
      mod.lfoOut1[u][static_cast<std::size_t>(l)] = smooth(1, l, node.stereoPartner(1, -phi));
    }
  }
  modAtRest_ = modAtRestNow_(neededBits, ramping);
  if (modAtRest_) {
    planRestCatchUps_(neededBits);
  } else if (inRender && silentBlock_ && ticksCountable(*this, neededBits)) {
    tCountedCore = this;
    planRestCatchUps_(neededBits);
  }
}

// ---------------------------------------------------------------------------
// Source values and shaping

namespace {
using vxsimd::I8;
using vxsimd::M8;

unsigned activeLaneBits(const PolyVoiceCore& c) {
  unsigned bits = 0;
  for (int l = 0; l < PolyVoiceCore::kLanes; ++l)
    if (c.laneActive[l]) bits |= 1u << l;
  return bits;
}

F8 nanToZero(F8 v) { return vxsimd::select(vxsimd::isNaN(v), F8::zero(), v); }

// The wavetable window of a slot that routes an LFO to a wavetable position.
struct WindowMap {
  bool on = false;
  bool bipolar = false;
  float start = 0.0f;
  float end = 1.0f;
};

WindowMap windowOf(const CoreModState& m, const CoreModState::Slot& s) {
  WindowMap w;
  const int k = lfoOfSource(s.source);
  if (m.windowActive != 1 || s.dest < kVdWt1 || s.dest > kVdWt3 || k < 0) return w;
  w.start = m.wtStart[static_cast<std::size_t>(k)];
  w.end = m.wtEnd[static_cast<std::size_t>(k)];
  w.on = !(w.start == 0.0f && w.end == 1.0f);
  w.bipolar = m.srcBipolar[static_cast<std::size_t>(s.source)] != 0;
  return w;
}

float applyWindow(float x, const WindowMap& w) {
  if (!w.on || !std::isfinite(x)) return x;
  if (w.bipolar) x = 0.5f * x + 0.5f;
  x = w.start + (w.end - w.start) * x;
  if (w.bipolar) x = 2.0f * x - 1.0f;
  return x;
}

F8 applyWindow(F8 x, const WindowMap& w) {
  if (!w.on) return x;
  F8 y = x;
  if (w.bipolar) y = F8::broadcast(0.5f) * y + F8::broadcast(0.5f);
  y = F8::broadcast(w.start) + F8::broadcast(w.end - w.start) * y;
  if (w.bipolar) y = F8::broadcast(2.0f) * y - F8::broadcast(1.0f);
  return vxsimd::select(vxsimd::isFinite(x), y, x);
}

// The reach of a source on all lanes (srcReachV_ lane by lane).
F8 reachVector(const PolyVoiceCore& c, int source) {
  const CoreModState& m = c.mod;
  const int e = envOfSource(source);
  if (e >= 0)
    return m.perLaneReach ? F8::loadu(m.laneReach[static_cast<std::size_t>(e)].data())
                          : F8::broadcast(m.envReach[static_cast<std::size_t>(e)]);
  const int k = lfoOfSource(source);
  if (k >= 0) {
    const auto& lanes = m.lfo[k].lanes;
    return F8::set(lanes[0].depth, lanes[1].depth, lanes[2].depth, lanes[3].depth, lanes[4].depth, lanes[5].depth,
                   lanes[6].depth, lanes[7].depth);
  }
  return F8::broadcast(1.0f);
}

// The mono value of a source on all lanes (modSourceValue_ lane by lane).
F8 sourceVector(const PolyVoiceCore& c, int source) {
  const CoreModState& m = c.mod;
  const int e = envOfSource(source);
  if (e >= 0) {
    F8 v = m.envValue[e];
    if (m.envBipolar[static_cast<std::size_t>(e)]) v = F8::broadcast(2.0f) * v - F8::broadcast(1.0f);
    return v * reachVector(c, source);
  }
  const int k = lfoOfSource(source);
  if (k >= 0) return F8::loadu(m.lfoOut[static_cast<std::size_t>(k)].data());
  const int f = fenvOfSource(source);
  if (f >= 0) return m.fenvValue[f];
  if (source == kVsKeytrack)
    return (vxsimd::toFloat(I8::loadu(c.laneNote)) - F8::broadcast(kMiddleC)) / F8::broadcast(kKeySpan);
  if (source == kVsNoteNumber)
    return vxsimd::maskedOrZero(M8::fromBits(activeLaneBits(c)),
                                vxsimd::toFloat(I8::loadu(c.laneNote)) / F8::broadcast(kMaxNote));
  if (source <= 0 || source >= kNumVoiceSources) return F8::zero();
  return F8::loadu(m.srcValue[static_cast<std::size_t>(source)].data());
}

// A per-tick cached vector of a source: computed once per tick stamp.
template <F8 (*Compute)(const PolyVoiceCore&, int)>
F8 cached(PolyVoiceCore& c, int source, std::array<F8, kNumVoiceSources>& cache,
          std::array<std::uint32_t, kNumVoiceSources>& stamp) {
  const auto u = static_cast<std::size_t>(source);
  if (stamp[u] != c.mod.cacheStamp) {
    cache[u] = Compute(c, source);
    stamp[u] = c.mod.cacheStamp;
  }
  return cache[u];
}
F8 cachedSource(PolyVoiceCore& c, int source) { return cached<sourceVector>(c, source, c.mod.srcCache, c.mod.srcStamp); }
F8 cachedReach(PolyVoiceCore& c, int source) { return cached<reachVector>(c, source, c.mod.reachCache, c.mod.reachStamp); }

int remapInBank(int remap, const float* bank) {
  return bank && remap >= 0 && remap < CoreModState::kRemapCurves ? remap : -1;
}
} // namespace

float PolyVoiceCore::modSourceValue_(int source, int l) const {
  if (l < 0 || l >= kLanes) l = 0;
  const auto u = static_cast<std::size_t>(l);
  const int e = envOfSource(source);
  if (e >= 0) {
    float v = lane(mod.envValue[e], l);
    if (mod.envBipolar[static_cast<std::size_t>(e)]) v = 2.0f * v - 1.0f;
    return v * srcReachV_(source, l);
  }
  const int k = lfoOfSource(source);
  if (k >= 0) return mod.lfoOut[static_cast<std::size_t>(k)][u];
  const int f = fenvOfSource(source);
  if (f >= 0) return lane(mod.fenvValue[f], l);
  if (source == kVsKeytrack) return (static_cast<float>(laneNote[l]) - kMiddleC) / kKeySpan;
  if (source == kVsNoteNumber) return laneActive[l] ? static_cast<float>(laneNote[l]) / kMaxNote : 0.0f;
  if (source <= 0 || source >= kNumVoiceSources) return 0.0f;
  return mod.srcValue[static_cast<std::size_t>(source)][u];
}

F8 PolyVoiceCore::modSourcePf_(int source, int side) const {
  const int k = lfoOfSource(source);
  if (k >= 0 && side != 0) {
    const auto& t = side == 1 ? mod.lfoOut1[static_cast<std::size_t>(k)] : mod.lfoOut2[static_cast<std::size_t>(k)];
    return F8::loadu(t.data());
  }
  return sourceVector(*this, source);
}

float PolyVoiceCore::srcReachV_(int source, int l) const {
  const int e = envOfSource(source);
  if (e >= 0)
    return mod.perLaneReach ? mod.laneReach[static_cast<std::size_t>(e)][static_cast<std::size_t>(l & 7)]
                            : mod.envReach[static_cast<std::size_t>(e)];
  const int k = lfoOfSource(source);
  if (k >= 0) return mod.lfo[k].lanes[static_cast<std::size_t>(l & 7)].depth;
  return 1.0f;
}

F8 PolyVoiceCore::srcWtPf_(F8 v, int slot) const {
  return applyWindow(v, windowOf(mod, mod.slots[static_cast<std::size_t>(slot)]));
}

float PolyVoiceCore::shapeMod_(float v, std::uint8_t polarity, float curve, int remap, const float* bank, int bankCount) {
  if (v != v) v = 0.0f;
  return shapeModValue(v, polarity, curve, remap >= 0 && remap < bankCount ? remap : -1, bank);
}

F8 PolyVoiceCore::shapeModPf_(F8 v, std::uint8_t polarity, float curve, int remap) const {
  return shapeModValue(nanToZero(v), polarity, modCurveOf(curve), remapInBank(remap, mod.remapBank), mod.remapBank);
}

// ---------------------------------------------------------------------------
// Slots

namespace {
// Writes a slot's record when it differs from what the slot holds; true when
// it did. The usage flags are the caller's to recompute.
bool writeModSlot(CoreModState& mod, int slot, int source, int dest, float depth, std::uint8_t polarity, float curve,
                  std::uint8_t stereo, int remap, int depthModSource, float depthModAmount) {
  if (slot < 0 || slot >= CoreModState::kSlots) return false;
  CoreModState::Slot n;
  n.source = std::clamp(source, 0, kNumVoiceSources - 1);
  n.dest = std::clamp(dest, 0, kNumVoiceDests - 1);
  n.depth = std::isfinite(depth) ? depth : 0.0f;
  n.polarity = polarity;
  n.curve = curve;
  n.stereo = stereo;
  n.remap = remap;
  n.depthModSource = std::clamp(depthModSource, 0, kNumVoiceSources - 1);
  n.depthModAmount = depthModAmount;
  CoreModState::Slot& s = mod.slots[static_cast<std::size_t>(slot)];
  const bool same = s.source == n.source && s.dest == n.dest && s.depth == n.depth && s.polarity == n.polarity &&
                    s.curve == n.curve && s.stereo == n.stereo && s.remap == n.remap &&
                    s.depthModSource == n.depthModSource && s.depthModAmount == n.depthModAmount;
  if (same) return false;
  s = n;
  mod.slotsWrittenEnd = std::max(mod.slotsWrittenEnd, slot + 1);
  mod.slotCurve[static_cast<std::size_t>(slot)] = modCurveOf(n.curve);
  mod.layoutChanged = 1;
  return true;
}
} // namespace

void PolyVoiceCore::setModSlot(int slot, int source, int dest, float depth, std::uint8_t polarity, float curve,
                               std::uint8_t stereo, int remap, int depthModSource, float depthModAmount) {
  if (writeModSlot(mod, slot, source, dest, depth, polarity, curve, stereo, remap, depthModSource, depthModAmount) &&
      !mod.slotBatch)
    recomputeUsageFlags_();
}

void PolyVoiceCore::applyModRoutes(const std::vector<ModSlot>& routes, const float* globalSource) {
  // The routes are the same block after block: a core whose slots hold them
  // already is only read, so the helper thread rendering it next finds its
  // lines as it left them. The usage flags are recomputed once at the end.
  const int m4 = mod.envMode[3], m5 = mod.envMode[4], m6 = mod.envMode[5];
  int slot = 0;
  for (const ModSlot& r : routes) {
    if (slot >= CoreModState::kSlots) break;
    if (!routeNeedsVoiceSlot(r, m4, m5, m6)) continue;
    const int src = voiceSourceFor(r.source, m4, m5, m6);
    const int dst = voiceDestFor(r.dest);
    float depth = r.depth;
    int dms = 0;
    float amount = 0.0f;
    if (r.depthModSource != 0 && r.depthModAmount != 0.0f) {
      dms = voiceSourceFor(r.depthModSource, m4, m5, m6);
      amount = r.depthModAmount;
      if (dms < 0) {
        // No voice form: the depth takes the global value now.
        const float g = globalSource && r.depthModSource < kNumModSources ? globalSource[r.depthModSource] : 0.0f;
        depth = std::clamp(depth + amount * g, -1.0f, 1.0f);
        dms = 0;
        amount = 0.0f;
      }
    }
    writeModSlot(mod, slot++, src, dst, depth, r.polarity, r.curve, r.stereo, r.remap, dms, amount);
  }
  // Slots past the written end are empty already.
  const int routed = slot;
  const int end = mod.slotsWrittenEnd;
  while (slot < end) writeModSlot(mod, slot++, 0, 0, 0.0f, 0, 0.0f, 0, -1, 0, 0.0f);
  if (mod.slotsWrittenEnd != routed) mod.slotsWrittenEnd = routed;
  if (mod.layoutChanged) recomputeUsageFlags_();
}

void PolyVoiceCore::endModSlotBatch() {
  mod.slotBatch = 0;
  if (mod.layoutChanged) recomputeUsageFlags_();
}

void PolyVoiceCore::recomputeUsageFlags_() {
  ++mod.accumWideWrites;
  mod.layoutChanged = 0;
  mod.destUsed.fill(0);
  mod.activeCount = 0;
  mod.usedCount = 0;
  std::fill(std::begin(mod.envUsed), std::end(mod.envUsed), 0);
  std::fill(std::begin(mod.lfoUsed), std::end(mod.lfoUsed), 0);
  std::fill(std::begin(mod.fenvUsed), std::end(mod.fenvUsed), 0);
  const std::uint8_t oldStereo = mod.stereoNeeded;
  mod.stereoNeeded = 0;
  auto markSource = [&](int s) {
    const int e = envOfSource(s), k = lfoOfSource(s), f = fenvOfSource(s);
    if (e >= 0) mod.envUsed[e] = 1;
    if (k >= 0) mod.lfoUsed[k] = 1;
    if (f >= 0) mod.fenvUsed[f] = 1;
  };
  for (int i = 0; i < CoreModState::kSlots; ++i) {
    const CoreModState::Slot& s = mod.slots[static_cast<std::size_t>(i)];
    if (s.source == 0 || s.dest == 0 || (s.depth == 0.0f && s.depthModAmount == 0.0f)) continue;
    mod.activeSlots[static_cast<std::size_t>(mod.activeCount++)] = i;
    mod.destUsed[static_cast<std::size_t>(s.dest)] = 1;
    if (s.dest != kVdAmp && s.stereo) mod.stereoNeeded = 1;
    markSource(s.source);
    markSource(s.depthModSource);
  }
  if (mod.stereoNeeded != oldStereo) mod.stereoLayoutChanged = 1;
  std::uint64_t h = kHashStart;
  auto mix = [&h](std::uint64_t field) { h = (h ^ field) * kHashMul; };
  for (const CoreModState::Slot& s : mod.slots) {
    mix(static_cast<std::uint32_t>(s.source));
    mix(static_cast<std::uint32_t>(s.dest));
    mix(bitsOf(s.depth));
    mix(bitsOf(s.curve));
    mix(s.polarity);
    mix(s.stereo);
    mix(static_cast<std::uint32_t>(s.remap));
  }
  if (h != mod.layoutHash) {
    mod.layoutHash = h;
    for (int d = 0; d < kNumVoiceDests; ++d) {
      const auto u = static_cast<std::size_t>(d);
      mod.accum[u] = mod.accumR[u] = mod.accumL[u] = F8::zero();
    }
    mod.ampStereo = F8::zero();
  }
  for (int d = 1; d < kNumVoiceDests; ++d)
    if (mod.destUsed[static_cast<std::size_t>(d)]) mod.usedDests[static_cast<std::size_t>(mod.usedCount++)] = static_cast<std::uint16_t>(d);
}

namespace {
// What one slot needs besides its record: its curve, window and the
// polarity in force (off for a source that is bipolar by nature).
struct SlotView {
  const CoreModState::Slot& s;
  const ModCurve& curve;
  WindowMap window;
  std::uint8_t polarity;
  bool depthMod;
  int remap;
  const float* bank;
};

SlotView viewOf(const CoreModState& m, int slot) {
  const CoreModState::Slot& s = m.slots[static_cast<std::size_t>(slot)];
  return {s,
          m.slotCurve[static_cast<std::size_t>(slot)],
          windowOf(m, s),
          m.srcBipolar[static_cast<std::size_t>(s.source)] ? std::uint8_t{0} : s.polarity,
          s.depthModSource != 0 && s.depthModAmount != 0.0f,
          remapInBank(s.remap, m.remapBank),
          m.remapBank};
}

// One lane's contribution from source value v with effective depth d.
float laneContribution(const PolyVoiceCore& c, const SlotView& v, float value, float d, int l) {
  float x = applyWindow(value, v.window);
  if (v.polarity != 0) {
    const float r = c.srcReachV_(v.s.source, l);
    if (r <= kReachFloor) return 0.0f;
    x = x / r;
    if (x != x) x = 0.0f;
    return shapeModValue(x, v.polarity, v.curve, v.remap, v.bank) * r * d;
  }
  if (x != x) x = 0.0f;
  return shapeModValue(x, 0, v.curve, v.remap, v.bank) * d;
}

float laneDepth(const PolyVoiceCore& c, const SlotView& v, int l) {
  if (!v.depthMod) return v.s.depth;
  return std::clamp(v.s.depth + v.s.depthModAmount * c.modSourceValue_(v.s.depthModSource, l), -1.0f, 1.0f);
}

// The same on all lanes; reach is read only when the polarity is on.
F8 vectorContribution(const SlotView& v, F8 value, F8 depth, F8 reach) {
  const F8 x = applyWindow(value, v.window);
  if (v.polarity != 0) {
    const M8 ok = ~(reach <= F8::broadcast(kReachFloor));
    if (ok.bits() == 0) return F8::zero();
    return vxsimd::maskedOrZero(ok, shapeModValue(nanToZero(x / reach), v.polarity, v.curve, v.remap, v.bank) * reach * depth);
  }
  return shapeModValue(nanToZero(x), 0, v.curve, v.remap, v.bank) * depth;
}

// Per-lane values of one LFO channel table.
F8 channelVector(const CoreModState& m, int lfo, int side) {
  const auto& t = side == 1 ? m.lfoOut1[static_cast<std::size_t>(lfo)] : m.lfoOut2[static_cast<std::size_t>(lfo)];
  return F8::loadu(t.data());
}

bool sameBits(F8 a, F8 b) { return (vxsimd::bitsOf(a) == vxsimd::bitsOf(b)).bits() == 0xFFu; }

// The keyed lane applications that read each voice destination, one bit per
// CoreModState::AccumReader. Only destinations that one application alone
// reads (or none) are narrowed; every other destination counts for all.
using ReaderBits = std::uint8_t;
constexpr ReaderBits kAllReaders = (1u << CoreModState::kAccumReaders) - 1u;
constexpr ReaderBits readerBit(int r) { return static_cast<ReaderBits>(1u << r); }

constexpr std::array<ReaderBits, kNumVoiceDests> makeDestReaders() {
  std::array<ReaderBits, kNumVoiceDests> r{};
  r.fill(kAllReaders);
  const auto only = [&r](int first, int last, ReaderBits bits) {
    for (int d = first; d <= last; ++d) r[static_cast<std::size_t>(d)] = bits;
  };
  const ReaderBits filters = readerBit(CoreModState::kReadsFilters);
  const ReaderBits envelopes = readerBit(CoreModState::kReadsEnvelopes);
  const ReaderBits oscillators = readerBit(CoreModState::kReadsOscillators);
  // Cutoff, resonance, envelope amount, key tracking and drive of the three filters.
  for (int f = 0; f < 3; ++f)
    for (const int d : {voicedst::kFilterCutoff[f], voicedst::kFilterResonance[f], voicedst::kFilterEnvAmount[f],
                        voicedst::kFilterKeytrack[f], voicedst::kFilterDrive[f]})
      only(d, d, filters);
  // The LFO settings are applied every block without a key.
  only(voicedst::kLfo1Depth, voicedst::kLfo1Depth + CoreModState::kLfos - 1, 0);
  only(voicedst::kLfo1Rate, voicedst::kLfo1StereoPhase + CoreModState::kLfos - 1, 0);
  // Triggers, sustains, stage times and curves, mixes and key tracking.
  only(voicedst::kEnv1Trigger, voicedst::kEnv1Trigger + CoreModState::kEnvs - 1, envelopes);
  only(voicedst::kEnv1Sustain, voicedst::kVelocitySensitivity - 1, envelopes);
  only(voicedst::kEnv1Mix, voicedst::kEnv1Keytrack + CoreModState::kEnvs - 1, envelopes);
  // Table positions: the oscillator application's key holds the positions
  // made of them.
  only(voicedst::kOscWavetablePosition[0], voicedst::kOscWavetablePosition[2], 0);
  // Grains, velocity amounts, levels, unison stereo, pans, unison settings
  // and spreads.
  only(voicedst::kOscGranularDensity[0], voicedst::kOscGrainSpray[2], oscillators);
  only(voicedst::kVelocitySensitivity, voicedst::kOscUnisonStereo[2], oscillators);
  only(voicedst::kOscPan[0], voicedst::kOscPan[2], oscillators);
  only(voicedst::kOscUnisonVoices[0], voicedst::kUnisonStackPhase, oscillators);
  only(voicedst::kOscUnisonWarpSpread[0], voicedst::kOscUnisonJitter[2], oscillators);
  only(voicedst::kOscEQLow[0], voicedst::kOscEQMidHi[2], readerBit(CoreModState::kReadsEqualiser));
  return r;
}
constexpr std::array<ReaderBits, kNumVoiceDests> kDestReaders = makeDestReaders();
} // namespace

void PolyVoiceCore::seedModAccumLane_(int l) {
  if (l < 0 || l >= kLanes) return;
  const M8 only = M8::fromBits(1u << l);
  ++mod.accumWideWrites;
  for (int d = 0; d < kNumVoiceDests; ++d) {
    const auto u = static_cast<std::size_t>(d);
    mod.accum[u] = vxsimd::select(only, F8::zero(), mod.accum[u]);
    mod.accumR[u] = vxsimd::select(only, F8::zero(), mod.accumR[u]);
    mod.accumL[u] = vxsimd::select(only, F8::zero(), mod.accumL[u]);
  }
  mod.ampStereo = vxsimd::select(only, F8::zero(), mod.ampStereo);
  mod.smoothedOnce[l] = 0;
  for (int i = 0; i < mod.activeCount; ++i) {
    const SlotView v = viewOf(mod, mod.activeSlots[static_cast<std::size_t>(i)]);
    const float c = laneContribution(*this, v, modSourceValue_(v.s.source, l), laneDepth(*this, v, l), l);
    F8& acc = v.s.dest == kVdAmp && v.s.stereo ? mod.ampStereo : mod.accum[static_cast<std::size_t>(v.s.dest)];
    acc = vxsimd::select(only, acc + F8::broadcast(c), acc);
  }
}

void PolyVoiceCore::tickModSlots_() {
  if (mod.activeCount <= 0) {
    mod.ampModL = F8::broadcast(1.0f);
    mod.ampModR = F8::broadcast(1.0f);
    mod.ampModUnity = 1;
    return;
  }
  const unsigned activeBits = activeLaneBits(*this);
  const M8 active = M8::fromBits(activeBits);
  const bool stereoAny = mod.stereoLfo || mod.stereoNeeded;
  for (int i = 0; i < mod.usedCount; ++i) {
    const auto d = mod.usedDests[static_cast<std::size_t>(i)];
    mod.accum[d] = F8::zero();
    if (stereoAny) mod.accumR[d] = F8::zero();
    if (mod.stereoLfo) mod.accumL[d] = F8::zero();
  }
  mod.ampStereo = F8::zero();

  // Eight lanes at once when enough lanes sound; otherwise only the
  // sounding lanes, one by one. Both leave 0 on silent lanes.
  const bool vector = std::popcount(activeBits) >= mod.vectorMinLanes;
  if (vector && ++mod.cacheStamp == 0) {
    mod.srcStamp.fill(0);
    mod.reachStamp.fill(0);
    mod.cacheStamp = 1;
  }
  alignas(32) float laneOut[kLanes];
  // The contribution of slot view v from one channel of its source.
  auto contribution = [&](const SlotView& v, int side, F8 depth, F8 reach) -> F8 {
    if (vector) {
      const int k = lfoOfSource(v.s.source);
      const F8 value = side != 0 && k >= 0 ? channelVector(mod, k, side) : cachedSource(*this, v.s.source);
      return vxsimd::maskedOrZero(active, vectorContribution(v, value, depth, reach));
    }
    for (int l = 0; l < kLanes; ++l) {
      laneOut[l] = 0.0f;
      if (!(activeBits >> l & 1u)) continue;
      const int k = lfoOfSource(v.s.source);
      const float value = side != 0 && k >= 0 ? (side == 1 ? mod.lfoOut1 : mod.lfoOut2)[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)]
                                              : modSourceValue_(v.s.source, l);
      laneOut[l] = laneContribution(*this, v, value, laneDepth(*this, v, l), l);
    }
    return F8::load(laneOut);
  };

  for (int i = 0; i < mod.activeCount; ++i) {
    const SlotView v = viewOf(mod, mod.activeSlots[static_cast<std::size_t>(i)]);
    F8 depth, reach;
    if (vector) {
      depth = v.depthMod ? vxsimd::clamp(F8::broadcast(v.s.depth) + F8::broadcast(v.s.depthModAmount) *
                                                                        cachedSource(*this, v.s.depthModSource),
                                         F8::broadcast(-1.0f), F8::broadcast(1.0f))
                         : F8::broadcast(v.s.depth);
      if (v.polarity != 0) reach = cachedReach(*this, v.s.source);
    }
    const F8 c = contribution(v, 0, depth, reach);
    if (v.s.dest == kVdAmp && v.s.stereo) {
      mod.ampStereo = mod.ampStereo + c;
      continue;
    }
    const auto d = static_cast<std::size_t>(v.s.dest);
    mod.accum[d] = mod.accum[d] + c;
    if (!stereoAny) continue;
    // The stereo channels differ from the mono value only for LFO sources
    // with a stereo partner.
    const int k = lfoOfSource(v.s.source);
    auto channel = [&](int side) {
      if (k < 0 || sameBits(channelVector(mod, k, side), F8::loadu(mod.lfoOut[static_cast<std::size_t>(k)].data())))
        return c;
      return contribution(v, side, depth, reach);
    };
    const F8 c1 = channel(1);
    mod.accumR[d] = v.s.stereo ? mod.accumR[d] - c1 : mod.accumR[d] + c1;
    if (mod.stereoLfo) mod.accumL[d] = mod.accumL[d] + channel(2);
  }

  // Smoothing; destinations that must follow at once stay raw.
  const float k = mod.smoothCoef;
  if (k > 0.0f && mod.usedCount > 0) {
    unsigned snapBits = 0;
    for (int l = 0; l < kLanes; ++l)
      if (laneActive[l] && !mod.smoothedOnce[l]) {
        mod.smoothedOnce[l] = 1;
        snapBits |= 1u << l;
      }
    const M8 snap = M8::fromBits(snapBits);
    const F8 kv = F8::broadcast(k);
    auto step = [&](F8& acc, F8& state, bool raw) {
      if (raw) {
        state = vxsimd::select(active, acc, state);
        return;
      }
      const F8 from = vxsimd::select(snap, acc, state);
      const F8 next = from + kv * (acc - from);
      state = vxsimd::select(active, next, state);
      acc = vxsimd::select(active, next, acc);
    };
    for (int i = 0; i < mod.usedCount; ++i) {
      const auto d = mod.usedDests[static_cast<std::size_t>(i)];
      const bool raw = d >= kVdRawFirst && d <= kVdRawLast;
      step(mod.accum[d], mod.smooth[d], raw);
      if (stereoAny) step(mod.accumR[d], mod.smoothR[d], raw);
      if (mod.stereoLfo) step(mod.accumL[d], mod.smoothL[d], raw);
    }
    step(mod.ampStereo, mod.smoothAmp, false);
  }

  // Amplitude gains.
  const F8 aL = (mod.stereoLfo ? mod.accumL[kVdAmp] : mod.accum[kVdAmp]) + mod.ampStereo;
  const F8 aR = (mod.stereoLfo ? mod.accumR[kVdAmp] : mod.accum[kVdAmp]) - mod.ampStereo;
  const float b = mod.ampRef;
  auto gain = [b](F8 a) {
    if (b > kAmpRefFloor) {
      const F8 x = vxsimd::clamp(F8::broadcast(b) + a, F8::zero(), F8::broadcast(1.0f)) / F8::broadcast(b);
      return x * x;
    }
    return vxsimd::max(F8::zero(), F8::broadcast(1.0f) + a);
  };
  mod.ampModL = gain(aL);
  mod.ampModR = gain(aR);
  mod.ampModUnity = 0;
}

void PolyVoiceCore::tickModulationOnly() {
  tickEnvelopesLfos_();
  tickPressure_();
  tickModSlots_();
}

// ---------------------------------------------------------------------------
// Setters

void PolyVoiceCore::setModSmoothing(float k) {
  if (k <= 0.0f && mod.smoothCoef > 0.0f) std::fill(std::begin(mod.smoothedOnce), std::end(mod.smoothedOnce), 0);
  mod.smoothCoef = k > 0.0f && k < 1.0f ? k : 0.0f;
}

void PolyVoiceCore::setMpEnvPoints(int env, const std::vector<MultiPointEnv::Point>& pts, int sustain, int loopStart,
                                   int loopEnd, bool loop) {
  if (env < 0 || env >= CoreModState::kEnvs) return;
  mod.mpEnv[env].setPoints(pts, sustain);
  mod.mpEnv[env].setLoopRegion(loopStart, loopEnd, loop);
}

void PolyVoiceCore::setEnvMode(int env, int modeValue) {
  if (env < 0 || env >= CoreModState::kEnvs || mod.envMode[env] == modeValue) return;
  // The form that was not running catches up its skipped ticks first.
  const int skipped = mod.envOther[env];
  if (mod.envMode[env] == CoreModState::kModeMultiPoint) {
    for (int i = 0; i < skipped; ++i) mod.env[env].tick();
  } else {
    for (MultiPointEnv& l : mod.mpEnv[env].lanes) l.tickByN(skipped);
  }
  mod.envOther[env] = 0;
  mod.xfadeStart[env] = mod.envValue[env];
  mod.xfadeRemain[env] = mod.xfadeLen;
  mod.envMode[env] = modeValue;
}

void PolyVoiceCore::retriggerEnvLane(int env, int l) {
  if (env < 0 || env >= CoreModState::kEnvs || l < 0 || l >= kLanes) return;
  mod.env[env].retriggerLane(l);
  MultiPointEnv& m = mod.mpEnv[env].lanes[static_cast<std::size_t>(l)];
  m.noteOn();
}

void PolyVoiceCore::setLfoTransportPhase01Active(int lfo, bool locked, std::uint32_t cycle, double phase,
                                                 double increment) {
  if (lfo < 0 || lfo >= CoreModState::kLfos) return;
  for (Lfo& node : mod.lfo[lfo].lanes) {
    if (locked)
      node.setTransportPhase01(cycle, phase, increment);
    else
      node.transportLocked = 0;
  }
}

void PolyVoiceCore::noteModulationChanges() {
  const auto noteReaders = [this](ReaderBits readers) {
    for (int r = 0; r < CoreModState::kAccumReaders; ++r)
      mod.accumReaderChanges[static_cast<std::size_t>(r)] += readers >> r & 1u;
  };
  if (mod.accumWideWrites != mod.accumWideSeen) {
    mod.accumWideSeen = mod.accumWideWrites;
    if (std::memcmp(mod.accumSeen.data(), mod.accum.data(), sizeof(mod.accum)) == 0) return;
    mod.accumSeen = mod.accum;
    ++mod.accumChanges;
    noteReaders(kAllReaders);
    return;
  }
  // Since the last look only the slot pass has written, and only to the used destinations.
  bool moved = false;
  ReaderBits readers = 0;
  for (int i = 0; i < mod.usedCount; ++i) {
    const auto d = mod.usedDests[static_cast<std::size_t>(i)];
    if (sameBits(mod.accum[d], mod.accumSeen[d])) continue;
    mod.accumSeen[d] = mod.accum[d];
    moved = true;
    readers |= kDestReaders[d];
  }
  if (moved) ++mod.accumChanges;
  noteReaders(readers);
}

void PolyVoiceCore::setLfoStereo(int lfo, float offset) {
  if (lfo < 0 || lfo >= CoreModState::kLfos) return;
  mod.lfoStereoOffset[static_cast<std::size_t>(lfo)].fill(offset);
  mod.lfoStereoOn[lfo] = std::fabs(offset) > kStereoOffsetOn;
  std::uint8_t any = 0;
  for (std::uint8_t on : mod.lfoStereoOn) any = any || on;
  if (any != mod.stereoLfo) {
    mod.stereoLfo = any;
    mod.layoutChanged = 1;
  }
}

void PolyVoiceCore::syncFilterStereo_() {
  // Without these flags the stage gives both sides the left cutoff, so a
  // stereo LFO or a stereo route on a cutoff would sweep both sides alike.
  const bool lfo = mod.stereoLfo != 0, route = mod.stereoNeeded != 0;
  if (lfo == filt.lfoStereo && route == filt.modStereo) return;
  filt.lfoStereo = lfo;
  filt.modStereo = route;
  filt.stereoChanged = true;
}

void PolyVoiceCore::setLfoSmoothLane(int lfo, int l, float amount) {
  if (lfo < 0 || lfo >= CoreModState::kLfos || l < 0 || l >= kLanes) return;
  const float a = std::clamp(amount, 0.0f, 1.0f);
  // The same amount at the same rate gives the same coefficient.
  float& made = mod.lfoSmoothAmount[static_cast<std::size_t>(lfo)][static_cast<std::size_t>(l)];
  if (std::bit_cast<std::uint32_t>(made) == std::bit_cast<std::uint32_t>(a) && !std::isnan(a)) return;
  made = a;
  const float c = vxmod::lfoSmoothCoef(a, 1.0, sampleRate);
  mod.lfoSmoothCoef[static_cast<std::size_t>(lfo)][static_cast<std::size_t>(l)] = c;
  bool any = false;
  for (float v : mod.lfoSmoothCoef[static_cast<std::size_t>(lfo)]) any = any || v < 1.0f;
  mod.lfoSmoothOn[lfo] = any;
}

void PolyVoiceCore::setLfoStepSeq(int lfo, const StepSeq* seq) {
  if (lfo < 0 || lfo >= CoreModState::kLfos) return;
  for (Lfo& node : mod.lfo[lfo].lanes) node.stepSeq = seq;
}

void PolyVoiceCore::setLanePressure(int l, float pressure) {
  if (l < 0 || l >= kLanes || !std::isfinite(pressure)) return;
  mod.lanePressure[l] = std::clamp(pressure, 0.0f, 1.0f);
}

void PolyVoiceCore::setLaneSlide(int l, float slide) {
  if (l < 0 || l >= kLanes || !std::isfinite(slide)) return;
  mod.laneSlide[l] = std::clamp(slide, -1.0f, 1.0f);
  mod.srcValue[kVsSlide][static_cast<std::size_t>(l)] = mod.laneSlide[l];
}

void PolyVoiceCore::setLaneNoteSources(int l, float random, float cycle) {
  if (l < 0 || l >= kLanes) return;
  const auto u = static_cast<std::size_t>(l);
  const float r = std::isfinite(random) ? std::clamp(random, 0.0f, 1.0f) : 0.0f;
  const float c = std::isfinite(cycle) ? std::clamp(cycle, 0.0f, 1.0f) : 0.0f;
  mod.srcValue[kVsRandNote][u] = r;
  mod.srcValue[kVsNoteCount][u] = c;
  // Notes alternate sides by their place in the cycle, as the global source does.
  mod.srcValue[kVsStereo][u] = (static_cast<int>(std::round(c * kNoteCycleSteps)) & 1) ? 1.0f : -1.0f;
}

void PolyVoiceCore::startLaneSources_(int l, int note, float velocity) {
  const auto u = static_cast<std::size_t>(l);
  mod.srcValue[kVsVelocity][u] = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
  mod.srcValue[kVsOctave][u] = note >= 0 ? static_cast<float>(note % 12) * kTwelfth : 0.0f;
}

void PolyVoiceCore::releaseLaneSources_(int l) {
  mod.srcValue[kVsLift][static_cast<std::size_t>(l)] = laneReleaseVelocity[l];
}

void PolyVoiceCore::takeSharedSources(const float* globalSource, const std::uint8_t* globalBipolar,
                                      std::uint64_t stamp, const std::uint64_t (&changed)[2]) {
  if (stamp != 0 && mod.sharedStamp == stamp) return;
  if (!globalSource || stamp < 2 || mod.sharedStamp != stamp - 1 || !kSharedMap.modeFree) {
    setSharedSources(globalSource, globalBipolar);
    mod.sharedStamp = globalSource ? stamp : 0;
    return;
  }
  for (int w = 0; w < 2; ++w)
    for (std::uint64_t bits = changed[w]; bits != 0; bits &= bits - 1) {
      const int g = 64 * w + std::countr_zero(bits);
      const int v = g < kNumModSources ? kSharedMap.voiceOf[g] : 0;
      if (v == 0) continue;
      const float x = globalSource[g];
      mod.srcValue[static_cast<std::size_t>(v)].fill(std::isfinite(x) ? x : 0.0f);
      if (globalBipolar) mod.srcBipolar[static_cast<std::size_t>(v)] = kSharedMap.bipolarOf[g] || globalBipolar[g] != 0 ? 1 : 0;
    }
  mod.sharedStamp = stamp;
}

void PolyVoiceCore::setSharedSources(const float* globalSource, const std::uint8_t* globalBipolar) {
  if (!globalSource) return;
  mod.sharedStamp = 0;
  if (kSharedMap.modeFree) {
    for (int i = 0; i < kSharedCount; ++i) {
      const int v = kSharedMap.voice[i];
      if (v == 0) continue;
      const int g = kSharedSources[i];
      const float x = globalSource[g];
      mod.srcValue[static_cast<std::size_t>(v)].fill(std::isfinite(x) ? x : 0.0f);
      if (globalBipolar) mod.srcBipolar[static_cast<std::size_t>(v)] = kSharedMap.bipolar[i] || globalBipolar[g] != 0 ? 1 : 0;
    }
    return;
  }
  const int m4 = mod.envMode[3], m5 = mod.envMode[4], m6 = mod.envMode[5];
  for (const int g : kSharedSources) {
    const int v = voiceSourceFor(g, m4, m5, m6);
    if (v <= 0 || v >= kNumVoiceSources) continue;
    const float x = globalSource[g];
    mod.srcValue[static_cast<std::size_t>(v)].fill(std::isfinite(x) ? x : 0.0f);
    // A random generator or macro set bipolar is so in the voices too, so
    // a route's bipolar switch leaves it as the global matrix does.
    if (globalBipolar)
      mod.srcBipolar[static_cast<std::size_t>(v)] = isBipolarModSource(g) || globalBipolar[g] != 0 ? 1 : 0;
  }
}

void PolyVoiceCore::setLfoWtWindow(int lfo, float start, float end) {
  if (lfo < 0 || lfo >= CoreModState::kLfos || !std::isfinite(start) || !std::isfinite(end)) return;
  mod.wtStart[static_cast<std::size_t>(lfo)] = std::clamp(start, 0.0f, 1.0f);
  mod.wtEnd[static_cast<std::size_t>(lfo)] = std::clamp(end, 0.0f, 1.0f);
  bool any = false;
  for (int k = 0; k < CoreModState::kLfos; ++k)
    any = any || mod.wtStart[static_cast<std::size_t>(k)] != 0.0f || mod.wtEnd[static_cast<std::size_t>(k)] != 1.0f;
  mod.windowActive = any;
}

} // namespace vxnode
