// Patch application of the oscillators to the core: the cross-modulation
// matrix and ring mixes, and per oscillator its source, grain, feedback and
// sub-oscillator, shaper, warps, unison phase, warp spread and width, then
// the wavetable it plays.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/library/WavetableBank.h"
#include "engine/osc/Unison.h"
#include "engine/osc/OscTableBank.h"
#include "engine/voice/LaneFramePos.h"
#include "engine/core/ParamGroups.h"
#include "engine/core/TestParams.h"
#include "engine/voice/PatchMath.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

using patchmath::clamp01;
using patchmath::relaxed;

namespace {
constexpr float kPatchFraction = 0.2f;
constexpr float kWidthSnap = 0.001f;
constexpr float kWidthJump = 0.5f;
constexpr float kMaxWidth = 2.0f;
// The three ring-modulated pairs, in the order the core takes them.
constexpr const auto& kRingPair = CoreOscState::kRingPairs;
// The ring product passes a 5 Hz DC blocker, which still holds the offset it
// removed when the mix comes down to nothing; stopping the pair then drops
// that offset at once, a click. The mix stays at a floor, just above where
// the core stops the pair and 74 dB below full, until the blocker has let
// the offset go (0.3 s is 9.4 of its time constants).
constexpr float kRingOn = CoreOscState::kRingOn;
constexpr float kRingFloor = 2.0f * kRingOn;
constexpr double kRingTailSeconds = 0.3;
// Sub-oscillator intervals in semitones, by "OSC1 SubOct" index.
constexpr int kSubIntervals[16] = {-12, -24, -19, -17, -16, -15, -7, -5, -4, -3, 0, 3, 4, 5, 7, 12};
constexpr float kMaxSubFineCents = 50.0f;
constexpr int kMaxSubWave = 3;
// The shape that plays the editor's live table, and the library's first entry.
constexpr int kEditorLiveShape = 22;
constexpr int kFirstShape = 0;
constexpr unsigned kMaxMisses = 4294967280u;
constexpr int kMaxKey = 127;
// Spectral morph: the cyclic type, the move that jumps in it, and the
// analysis base frequency (44100 / 2048).
constexpr int kCyclicMorph = 12;
constexpr float kCyclicMorphJump = 0.5f;
constexpr float kSpecBaseHz = 21.533203125f;
constexpr float kMinSpecBaseHz = 1.0f, kMaxSpecBaseHz = 20000.0f;
// The upward pitch bend in octaves is held within this range for the mip choice.
constexpr float kMaxBendOctaves = 10.0f;
constexpr int kFirstGrainSource = 2;
constexpr float kMaxLoopXfade = 0.5f;


// The sub-oscillator's frequency ratio; whole octaves are exact powers of two.
float subRatio(int index, float fineCents) {
  const int s = kSubIntervals[index >= 0 && index < 16 ? index : 0];
  const float f = std::clamp(fineCents, -kMaxSubFineCents, kMaxSubFineCents);
  if (f != 0.0f) return std::exp2((f + 100.0f * static_cast<float>(s)) / 1200.0f);
  if (s % 12 == 0) return std::ldexp(1.0f, s / 12);
  return std::exp2(static_cast<float>(s) / 12.0f);
}

// The settings the oscillator application reads that the oscillator group's
// count does not cover, as words.
using OscInputs = std::array<std::uint32_t, 40>;
void takeOscInputs(const TestParams& tp, OscInputs& w) {
  w.fill(0);
  std::size_t i = 0;
  auto put = [&](auto v) { w[i++] = std::bit_cast<std::uint32_t>(v); };
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      put(tp.fmAmount[a][b]);
      put(tp.rmAmount[a][b]);
    }
  for (int o = 0; o < 3; ++o) {
    put(tp.gmod.specMorphMode[static_cast<std::size_t>(o)]);
    put(tp.oscSubWave[o]);
  }
  put(tp.oscBendMask);
  put(tp.voice.bendPosition);
  put(tp.pitchBendUpSemis.load(std::memory_order_relaxed));
  std::uint32_t bank[2] = {};
  static_assert(sizeof(tp.oscTableBank) <= sizeof bank);
  std::memcpy(bank, &tp.oscTableBank, sizeof tp.oscTableBank);
  put(bank[0]);
  put(bank[1]);
}

// Where one glide step of the oscillator application takes a shadow.
bool glideLands(float shadow, float target, float k) {
  return std::bit_cast<std::uint32_t>(shadow + k * (target - shadow)) == std::bit_cast<std::uint32_t>(shadow);
}
} // namespace

std::int32_t PolyTestVoice::ringTailFrames_() const {
  return static_cast<std::int32_t>(kRingTailSeconds * sampleRate_);
}

void PolyTestVoice::snapOscShadows_() {
  const TestParams& tp = *params_;
  OscShadows& s = oscShadow_;
  for (int p = 0; p < 3; ++p) {
    const int a = kRingPair[p][0], b = kRingPair[p][1];
    s.ring[p] = tp.oscOn[a] && tp.oscOn[b] ? tp.rmAmount[a][b] : 0.0f;
    // A pair the core still rings lets its blocker's offset fade out.
    s.ringTail[p] = core_ && core_->osc.rmAmount[a][b] > kRingOn ? ringTailFrames_() : 0;
  }
  for (int o = 0; o < kOscs; ++o) {
    const TestParams::OscParams& op = tp.osc[o];
    s.specMorph[o] = op.specMorphAmount;
    s.shaper[o] = op.shapeAmount;
    s.shaperType[o] = op.shapeType;
    s.feedback[o] = op.feedback;
    s.sub[o] = op.subLevel;
    for (int k = 0; k < 3; ++k) {
      s.warp[o][k] = op.warpAmount[k];
      s.warpType[o][k] = op.warpType[k];
      if (core_) core_->setOscWarp(o, k, op.warpType[k], op.warpAmount[k]);
    }
  }
}

void PolyTestVoice::applyCoreOscillators_() {
  const TestParams& tp = *params_;
  PolyVoiceCore& core = *core_;
  const float k = smoothCoef_(kPatchFraction);
  // With every oscillator off nothing of these settings is heard: while
  // their inputs stand and every glide has landed, an application would
  // write what the core holds, so only its writes that the render consumes
  // are made again.
  auto coreOscillatorsStand = [&] {
    const OscShadows& sh = oscShadow_;
    const CoreOscState& osc = core.osc;
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    const bool anyActive = std::any_of(std::begin(core.laneActive), std::end(core.laneActive),
                                       [](std::uint8_t a) { return a != 0; });
    if (!anyActive || osc.warpDirty || osc.ringMoving() || osc.modFlagsWhileMoving) return false;
    for (int p = 0; p < 3; ++p)
      if (!glideLands(sh.ring[p], 0.0f, k) || sh.ringTail[p] > 0) return false;
    for (int o = 0; o < kOscs; ++o) {
      const TestParams::OscParams& op = tp.osc[o];
      const float amount = op.specMorphAmount;
      const int mode = tp.gmod.specMorphMode[static_cast<std::size_t>(o)];
      if (mode == kCyclicMorph && std::fabs(amount - sh.specMorph[o]) > kCyclicMorphJump) {
        if (bits(amount) != bits(sh.specMorph[o])) return false;
      } else if (!glideLands(sh.specMorph[o], amount, k)) {
        return false;
      }
      if (!glideLands(sh.feedback[o], op.feedback, k) || !glideLands(sh.sub[o], op.subLevel, k)) return false;
      if (op.shapeType != sh.shaperType[o] || !glideLands(sh.shaper[o], op.shapeAmount, k)) return false;
      if (osc.shaper.distGapState[o] != 0 || osc.shaper.oscDistType[o] != std::clamp(op.shapeType, 0, 4)) return false;
      for (int st = 0; st < 3; ++st) {
        if (op.warpType[st] != sh.warpType[o][st] || !glideLands(sh.warp[o][st], op.warpAmount[st], k)) return false;
        if (op.warpType[st] != osc.oscWarp[o].stage[st].type || osc.warpFadeState[o][st] != CoreOscState::kWarpSettled ||
            !(osc.warpTarget[o][st] == sh.warp[o][st]))
          return false;
      }
      // Grains and a source switch under way take the full application.
      if (osc.oscSourceMode[o] >= kFirstGrainSource || osc.srcSwapState[o] != CoreOscState::kSwapIdle) return false;
      const int root = std::clamp(op.sampleRoot, 0, kMaxKey);
      if (op.sample != osc.oscSampleView[o] || root != osc.oscSampleRootNote[o] ||
          op.sampleVersion != core.patch.grainSourceStamp[o] || op.sampleStack != osc.oscSampleStack[o])
        return false;
      if (clamp01(1.0f - op.grainDry) != core.grainMixTarget[o]) return false;
      if (!std::isfinite(op.warpSpread) || bits(op.warpSpread) != bits(osc.warpSpread[o]) ||
          bits(osc.warpSpreadApplied[o]) != bits(osc.warpSpread[o]))
        return false;
      const float w = std::clamp(op.uniWidth, 0.0f, kMaxWidth), c = osc.oscWidth[o], d = w - c;
      const float next = std::fabs(d) < kWidthSnap || std::fabs(d) > kWidthJump ? w : c + d * core.patchChunkCoef;
      if (bits(next) != bits(c)) return false;
    }
    return true;
  };
  CorePatch& patch = core.patch;
  const bool keyed = !tp.oscOn[0] && !tp.oscOn[1] && !tp.oscOn[2] &&
                     (core.osc.shortcutMask & CoreOscState::kShortcutCoreOscillators) != 0;
  OscInputs inputs;
  CorePatch::GroupKey key{};
  if (keyed) {
    takeOscInputs(tp, inputs);
    key = groupKey_(ParamGroup::kOscillators, 0);
    if (patch.oscillatorsApplied == key && patch.oscillatorInputs == inputs && coreOscillatorsStand()) {
      core.osc.fmMatrixClear = false;
      for (int o = 0; o < kOscs; ++o) {
        if (std::isfinite(oscShadow_.shaper[o])) core.distAmountSettled = 0;
        bindTable_(o);
      }
      return;
    }
  }
  patch.oscillatorsApplied.valid = 0;
  // Frequency modulation of each oscillator by the others, while the source plays.
  for (int from = 0; from < kOscs; ++from)
    for (int to = 0; to < kOscs; ++to)
      core.setFmAmount(from, to, tp.oscOn[from] ? clamp01(tp.fmAmount[from][to]) : 0.0f);
  for (int p = 0; p < 3; ++p) {
    const int a = kRingPair[p][0], b = kRingPair[p][1];
    const float target = tp.oscOn[a] && tp.oscOn[b] ? tp.rmAmount[a][b] : 0.0f;
    float& shadow = oscShadow_.ring[p];
    shadow += k * (target - shadow);
    std::int32_t& tail = oscShadow_.ringTail[p];
    float mix = shadow;
    if (shadow > kRingFloor || target > kRingFloor) {
      tail = ringTailFrames_();
    } else if (tail > 0) {
      mix = kRingFloor;
      tail -= std::max(blockFrames_, 1);
    }
    core.setRmMix(a, b, mix);
  }
  // Spectral morph: in the cyclic mode a wide move jumps instead of gliding.
  CorePatch& cp = core.patch;
  for (int o = 0; o < kOscs; ++o) {
    const int mode = tp.gmod.specMorphMode[static_cast<std::size_t>(o)];
    const float amount = tp.osc[o].specMorphAmount;
    float& shadow = oscShadow_.specMorph[o];
    if (mode == kCyclicMorph && std::fabs(amount - shadow) > kCyclicMorphJump)
      shadow = amount;
    else
      shadow += k * (amount - shadow);
    cp.specMorphType[static_cast<std::size_t>(o)] = mode;
    cp.specMorphAmount[static_cast<std::size_t>(o)] = shadow;
    cp.specUnison[static_cast<std::size_t>(o)] = tp.osc[o].specUnison != 0 ? 1 : 0;
    // A table converted from audio keeps the source's pitch as its base.
    const float base = tp.osc[o].specBaseHz;
    const float baseHz = base >= kMinSpecBaseHz && base < kMaxSpecBaseHz ? base : kSpecBaseHz;
    cp.specBaseHz[static_cast<std::size_t>(o)] = baseHz;
    core.setOscSpecMorph(o, mode, shadow);
    core.setOscSpecUnison(o, cp.specUnison[static_cast<std::size_t>(o)] != 0);
    core.setOscSpecFormantRef(o, baseHz);
  }
  for (int o = 0; o < kOscs; ++o) applyCoreOscillator_(o, k);
  if (keyed) {
    patch.oscillatorsApplied = key;
    patch.oscillatorInputs = inputs;
  }
}

void PolyTestVoice::applyCoreOscillator_(int o, float k) {
  const TestParams& tp = *params_;
  const TestParams::OscParams& op = tp.osc[o];
  PolyVoiceCore& core = *core_;
  CoreOscState& osc = core.osc;
  OscShadows& s = oscShadow_;

  // Source and sample: the view with its root key, a new grain source
  // flushing the grains, the stack, region, play mode and crossfade.
  core.setOscSourceMode(o, op.sourceKind);
  const int root = std::clamp(op.sampleRoot, 0, kMaxKey);
  if (op.sample != osc.oscSampleView[o] || root != osc.oscSampleRootNote[o]) core.setOscSampleView(o, op.sample, root);
  CorePatch& cp = core.patch;
  if (op.sampleVersion != cp.grainSourceStamp[o]) {
    cp.grainSourceStamp[o] = op.sampleVersion;
    core.flushOscGrains(o);
  }
  if (op.sampleStack != osc.oscSampleStack[o]) {
    osc.oscSampleStack[o] = op.sampleStack;
    osc.touchLaneImages();
    core.updateOscGrainBinding_(o);
  }
  core.setOscSampleRegion(o, op.sampleStart, op.sampleEnd);
  core.setOscSamplePlayMode(o, op.sourceKind < kFirstGrainSource ? op.sampleLoopMode : 0);
  core.setOscLoopXfade(o, std::clamp(op.loopXfade, 0.0f, kMaxLoopXfade));
  if (!std::isnan(op.startJitter)) osc.oscStartJitter[o] = clamp01(op.startJitter);

  // Grains. An oscillator playing no grains keeps them as the last call
  // left them in every lane, so the same settings need not reach the lanes
  // again (each lane's grains lie far apart in the core).
  const float grainPos = grainPositionOf(op);
  const std::array<float, CorePatch::kGrainInputs> grain{
      op.grainDensity, op.grainSizeMs, grainPos,     op.grainScan,    op.grainJitter,          op.grainSpray,
      op.grainPitch,   op.grainShimmer, op.grainReverse, op.grainSpread, static_cast<float>(op.grainShape)};
  const bool grainless = op.sourceKind < kFirstGrainSource;
  auto& grainInputs = cp.grainInputs[static_cast<std::size_t>(o)];
  auto& grainStand = cp.grainInputsStand[static_cast<std::size_t>(o)];
  if (!(grainless && grainStand && std::memcmp(grain.data(), grainInputs.data(), sizeof grain) == 0)) {
    core.setOscGrain(o, op.grainDensity, op.grainSizeMs, grainPos, op.grainScan, op.grainJitter, op.grainSpray,
                     op.grainPitch, op.grainShape, op.grainShimmer, op.grainReverse, op.grainSpread);
    grainInputs = grain;
    grainStand = grainless ? 1 : 0;
  }
  const float mix = clamp01(1.0f - op.grainDry);
  if (mix != core.grainMixTarget[o]) {
    core.grainMixTarget[o] = mix;
    core.grainMixSettled = 0;
  }

  // Feedback and the sub-oscillator.
  s.feedback[o] += k * (op.feedback - s.feedback[o]);
  osc.oscFeedback[o] = clamp01(s.feedback[o]);
  s.sub[o] += k * (op.subLevel - s.sub[o]);
  const bool silent = std::none_of(std::begin(core.laneActive), std::end(core.laneActive),
                                   [](std::uint8_t a) { return a != 0; });
  osc.oscSubLevelTarget[o] = clamp01(s.sub[o]);
  if (silent) osc.oscSubLevel[o] = osc.oscSubLevelTarget[o];
  osc.subOscOctave[o] = subRatio(op.subPitch, op.subFineCents);
  osc.subOscShape[o] = std::clamp(tp.oscSubWave[o], 0, kMaxSubWave);

  // Shaper and warps: a new type jumps to its amount, the same type glides.
  if (op.shapeType == s.shaperType[o]) {
    s.shaper[o] += k * (op.shapeAmount - s.shaper[o]);
  } else {
    s.shaper[o] = op.shapeAmount;
    s.shaperType[o] = op.shapeType;
  }
  core.setOscDistortion(o, op.shapeType, s.shaper[o]);
  for (int st = 0; st < 3; ++st) {
    float& amount = s.warp[o][st];
    if (op.warpType[st] == s.warpType[o][st]) {
      amount += k * (op.warpAmount[st] - amount);
    } else {
      amount = op.warpAmount[st];
      s.warpType[o][st] = op.warpType[st];
    }
    core.setOscWarp(o, st, op.warpType[st], amount);
  }

  // Unison phase ("Free" keeps the copies running), warp spread and width.
  osc.uniFreePhase[o] = op.uniPhaseMode != 0 ? 1 : 0;
  core.setOscWarpSpread(o, op.warpSpread);
  const float w = std::clamp(op.uniWidth, 0.0f, kMaxWidth);
  float& c = osc.oscWidth[o];
  const float d = w - c;
  const float was = c;
  if (std::fabs(d) < kWidthSnap || silent || std::fabs(d) > kWidthJump)
    c = w;
  else
    c += d * core.patchChunkCoef;
  if (c != was) osc.touchLaneImages();

  bindTable_(o);
}

void PolyTestVoice::bindTable_(int o) {
  const TestParams& tp = *params_;
  PolyVoiceCore& core = *core_;
  CoreOscState& osc = core.osc;
  TableBinding& b = binding_[o];
  OscTableBank* store = tp.oscTableBank;
  WavetableBank& library = WavetableBank::get();
  const int shape = tp.osc[o].wave;

  // The requested table: the editor's live table, or the library's entry.
  const Wavetable* table = nullptr;
  int libStamp = 0;
  if (store && shape == kEditorLiveShape && store->customActive[o].load(std::memory_order_acquire)) {
    table = &store->slots[o][std::clamp(store->activeSlot[o].load(std::memory_order_acquire), 0, OscTableBank::kSlots - 1)];
  } else {
    table = library.get(shape, libStamp);
    int firstStamp = 0;
    const bool fallback = shape != kFirstShape && table == library.get(kFirstShape, firstStamp);
    if (fallback || !table) {
      // Still loading: keep what plays while it may still be read.
      if (!b.table && !b.suppressMisses && b.misses < kMaxMisses) ++b.misses;
      library.touch(osc.oscBoundLibIndex[o]);
      library.touch(b.shape);
      const Wavetable* playing = osc.oscBound[o] ? osc.oscBoundTable[o] : nullptr;
      if (!playing) return;
      if (store) {
        for (int s = 0; s < OscTableBank::kSlots; ++s)
          if (playing == &store->slots[o][s])
            if (!store->building[o][s].load(std::memory_order_seq_cst) && osc.oscTableBasesMatch(o, playing)) return;
      }
      if (library.isLivePointer(playing)) return;
      unbindTable_(o);
      return;
    }
  }
  if (table->frameCount <= 0) return;

  // The mip choice reads faster for ring modulation, warps and an upward bend.
  float ring = 0.0f;
  for (int p = 0; p < 3; ++p) {
    const int a = kRingPair[p][0], c = kRingPair[p][1];
    if ((a == o || c == o) && tp.oscOn[a] && tp.oscOn[c]) ring = std::max(ring, tp.rmAmount[a][c]);
  }
  float bend = 1.0f;
  const VoicePatch& vp = tp.voice;
  if ((tp.oscBendMask >> o) & 1 && vp.bendPosition > 0.0f) {
    const float u = std::clamp(vp.bendPosition * relaxed(tp.pitchBendUpSemis) / 12.0f, -kMaxBendOctaves, kMaxBendOctaves);
    bend = detunePow(u);
  }
  osc.setOscMipRateMul(o, (1.0f + std::min(ring, 1.0f)) * core.oscWarpMaxSlope(o) * bend);

  const std::uint32_t stamp = store ? static_cast<std::uint32_t>(store->switchCount[o].load(std::memory_order_acquire)) : 0u;
  if (table == b.table && static_cast<int>(stamp) == b.slotStamp && libStamp == b.libStamp &&
      osc.oscTableBasesMatch(o, table))
    return;

  // The mip list: the levels built so far, in order, while the table holds data.
  const float* ptrs[Wavetable::kLevels] = {};
  int lens[Wavetable::kLevels] = {};
  int count = 0;
  for (int L = 0; L < Wavetable::kLevels; ++L) {
    if (!table->isLevelBuilt(L)) break;
    const int frames = table->frameCount;
    const float* data = table->data.load(std::memory_order_acquire);
    if (!data || frames <= 0 || table->frameCount <= 0) break;
    ptrs[L] = data + table->levelOffset[L];
    lens[L] = Wavetable::levelLength(L);
    count = L + 1;
  }
  if (count == 0) {
    unbindTable_(o);
    return;
  }
  osc.oscXfadeArmed[o] = true;
  core.setOscMipTable(o, ptrs, lens, count, Wavetable::kFrameLength, table->frameCount, table->maxHarmonics);
  osc.oscBound[o] = 1;
  osc.oscBoundTable[o] = table;
  osc.oscBoundLibIndex[o] = shape;
  osc.oscBoundGeneration[o] = table->generation.load(std::memory_order_acquire);
  b.table = table;
  b.shape = shape;
  b.slotStamp = static_cast<int>(stamp);
  b.libStamp = libStamp;
  b.misses = 0;
}

void PolyTestVoice::unbindTable_(int o) {
  core_->setOscTable(o, nullptr, 0, 0);
  core_->osc.oscBound[o] = 0;
  binding_[o] = TableBinding{};
}

} // namespace vxnode
