// A held lane's block application of its oscillator settings, left out while
// it would only write again what the lane already holds.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/core/TestParams.h"
#include "engine/voice/LaneFramePos.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

namespace {
// Sources from this kind on play grains, whose lane engines the settings
// write; the custom detune pattern builds its tables from them.
constexpr int kFirstGrainSource = 2;
constexpr int kCustomPattern = 7;

// Compares a picture field by field against stored bytes, so a picture that
// stands is read once and never copied: the differences of all words gather
// in one value, with no branch per field. Every walk puts the same fields in
// the same order and they fit the picture's room, so the reads stay inside
// it even before a first picture is taken (whose size then differs).
struct ImageMatch {
  const std::byte* bytes;
  std::size_t at = 0;
  std::uint64_t diff = 0;
  template <std::size_t N> void word(const std::byte* p) {
    using W = std::conditional_t<N == 8, std::uint64_t,
                                 std::conditional_t<N == 4, std::uint32_t,
                                                    std::conditional_t<N == 2, std::uint16_t, std::uint8_t>>>;
    W a, b;
    std::memcpy(&a, p, N);
    std::memcpy(&b, bytes + at, N);
    diff |= static_cast<std::uint64_t>(a ^ b);
    at += N;
  }
  template <class T> void put(const T& v) {
    const auto* p = reinterpret_cast<const std::byte*>(&v);
    constexpr std::size_t kWords = sizeof v / 8;
    for (std::size_t i = 0; i < kWords; ++i) word<8>(p + 8 * i);
    constexpr std::size_t kTail = sizeof v % 8;
    if constexpr ((kTail & 4) != 0) word<4>(p + 8 * kWords);
    if constexpr ((kTail & 2) != 0) word<2>(p + 8 * kWords + (kTail & 4));
    if constexpr ((kTail & 1) != 0) word<1>(p + 8 * kWords + (kTail & 6));
  }
};

// The key's words that hold the lane's table positions.
constexpr std::size_t kPositionWords[] = {7, 13, 14};

// The key's words of the chunk: its smoothing coefficient and its length.
constexpr std::size_t kChunkWords[] = {9, 10};

template <class Key> bool onlyPositionsMoved(const Key& a, const Key& b) {
  Key x = a;
  for (std::size_t w : kPositionWords) x[w] = b[w];
  return x == b;
}

// Where the fields the frame positions write sit in the picture: the lane's
// row of table positions and each oscillator's grain table and stack picks.
struct PositionBytes {
  const void* fields[1 + 2 * 3] = {};
  std::size_t at = 0;
  std::size_t from[1 + 2 * 3] = {}, to[1 + 2 * 3] = {};
  template <class T> void put(const T& v) {
    for (std::size_t i = 0; i < std::size(fields); ++i)
      if (fields[i] == static_cast<const void*>(&v)) {
        from[i] = at;
        to[i] = at + sizeof v;
      }
    at += sizeof v;
  }
};

// The same compare of the voice's own fields alone: the core's fields before
// the mark are passed over (their offsets are known where the walk is inlined).
struct OwnImageMatch : ImageMatch {
  bool own = false;
  void mark() { own = true; }
  template <class T> void put(const T& v) {
    if (own) ImageMatch::put(v);
    else at += sizeof v;
  }
};
} // namespace

// Inlined into each reader, so the sink's offset is known at every field.
template <class Sink> inline __attribute__((always_inline)) void PolyTestVoice::walkLaneOscImage_(Sink& image) const {
  const PolyVoiceCore& core = *core_;
  const CoreOscState& osc = core.osc;
  const CorePatch& cp = core.patch;
  const int l = lane_;
  // The lane's rows of the oscillator state.
  image.put(osc.uniVoices[l]);
  image.put(osc.uniDetuneCents[l]);
  image.put(osc.uniDetunePower[l]);
  image.put(osc.uniDetunePowerBuilt[l]);
  image.put(osc.uniStack[l]);
  image.put(osc.uniRampLeft[l]);
  image.put(osc.wtPos[l]);
  image.put(osc.uniFrameSpread[l]);
  image.put(osc.uniFrameSpreadBuilt[l]);
  image.put(osc.uniBlend[l]);
  image.put(osc.uniOnsetDirect[l]);
  image.put(osc.uniOnsetCross[l]);
  image.put(osc.driftCents[l]);
  image.put(osc.uniJitterCents[l]);
  image.put(osc.laneVelSens[l]);
  image.put(osc.laneMonoFold[l]);
  image.put(osc.laneOscWidth[l]);
  image.put(osc.laneWarpSpread[l]);
  image.put(osc.laneWarpSpreadApplied[l]);
  image.put(osc.uniDetuneMode[l]);
  image.put(osc.lanePan[l]);
  image.put(osc.lanePanGainTargetL[l]);
  image.put(osc.lanePanGainTargetR[l]);
  image.put(osc.lanePanGainL[l]);
  image.put(osc.lanePanGainR[l]);
  image.put(osc.uniCustomCount[l]);
  image.put(osc.uniPaddedCountBuilt[l]);
  // What the setters compare against or take over from, core-wide.
  image.put(osc.wtPosMin);
  image.put(osc.wtPosMax);
  image.put(osc.uniFrameSpreadMode);
  image.put(osc.uniPanMode);
  image.put(osc.oscWidth);
  image.put(osc.oscWidthPerLane);
  image.put(osc.warpSpread);
  image.put(osc.warpSpreadApplied);
  image.put(osc.laneWarpSpreadOn);
  image.put(osc.lanePanSettled);
  image.put(osc.oscSampleStack);
  image.put(osc.oscSourceMode);
  image.put(osc.rebuildCount);
  image.put(core.laneGainMode);
  image.put(core.oscGain);
  for (int o = 0; o < kOscs; ++o) {
    image.put(core.laneOscGain[l * kOscs + o]);
    image.put(core.laneOscGainTarget[l * kOscs + o]);
    const GrainVoice& g = core.grains[o * PolyVoiceCore::kLanes + l];
    image.put(g.tablePos);
    image.put(g.stackPos);
  }
  // The lane's rows of the core patch.
  image.put(cp.laneDetuneBuilt[l]);
  image.put(cp.laneBlendBuilt[l]);
  image.put(cp.laneRandomCents[l]);
  image.put(cp.laneRandomBuilt[l]);
  image.put(cp.laneSpecSpread[l]);
  image.put(cp.laneSpecSpreadBuilt[l]);
  image.put(cp.laneDistSpread[l]);
  image.put(cp.laneDistSpreadBuilt[l]);
  image.put(cp.laneDistSpreadSnap[l]);
  image.put(cp.laneSpread[l]);
  image.put(cp.laneSpreadGainsFor[l]);
  image.put(cp.laneSpreadGainsValid[l]);
  image.put(cp.laneStackPhase[l]);
  // The voice's own, which no writer of the core's fields counts.
  if constexpr (requires { image.mark(); }) image.mark();
  image.put(unisonHold_);
  image.put(unisonTaken_);
  image.put(afterNoteOn_);
  image.put(velSensSmoothed_);
  image.put(stereoSmoothed_);
  image.put(blendTarget_);
  image.put(spreadTarget_);
  image.put(chordNote_);
  image.put(offsets_);
  for (const CustomTableMemo& m : customMemo_) image.put(m.count);
}

void PolyTestVoice::takeLaneOscImage_(LaneOscImage& image) const {
  image.size = 0;
  walkLaneOscImage_(image);
}

bool PolyTestVoice::laneOscImageMatches_(const LaneOscImage& image) const {
  // While no writer moved the lane's count since the picture stood, the
  // core's part of it stands too.
  if ((core_->osc.shortcutMask & CoreOscState::kShortcutLanePatch) != 0 &&
      core_->osc.laneImageVersion[lane_] == laneOscVersion_) {
    OwnImageMatch match{{image.bytes.data()}};
    walkLaneOscImage_(match);
    return match.diff == 0 && match.at == image.size;
  }
  ImageMatch match{image.bytes.data()};
  walkLaneOscImage_(match);
  return match.diff == 0 && match.at == image.size;
}

void PolyTestVoice::applyLaneOscillatorsOrStand_() {
  const TestParams& tp = *params_;
  bool eligible = laneValid();
  for (int o = 0; o < kOscs && eligible; ++o)
    eligible = tp.osc[o].sourceKind < kFirstGrainSource && tp.osc[o].detuneMode != kCustomPattern;
  if (!eligible) {
    laneOscKey_.back() = 0;
    laneOscStill_ = false;
    applyLaneOscillators_();
    return;
  }
  const PolyVoiceCore& core = *core_;
  const auto rate = std::bit_cast<std::uint64_t>(sampleRate_);
  // The table positions move every block under a table-position LFO, and
  // only the frame positions read them: no count follows them (neither the
  // oscillator group nor the oscillator reader), the key holds the positions
  // the lane makes of them (words 7, 13 and 14).
  const auto position = [&](int o) {
    return std::bit_cast<std::uint32_t>(
        laneTablePosition(tp.osc[static_cast<std::size_t>(o)], laneMod_(voicedst::kOscWavetablePosition[o])));
  };
  const LaneOscKey key{tp.groupCounts[ParamGroup::kOscillators],
                       core.mod.accumReaderChanges[CoreModState::kReadsOscillators],
                       core.patch.appliedEpoch,
                       static_cast<std::uint32_t>(note_),
                       static_cast<std::uint32_t>(chordStackCount_),
                       layerId,
                       static_cast<std::uint32_t>(keyDown) | static_cast<std::uint32_t>(droneVoice) << 8 |
                           static_cast<std::uint32_t>(lane_) << 16,
                       position(0),
                       static_cast<std::uint32_t>(core.laneActive[lane_]) |
                           static_cast<std::uint32_t>(core.laneNoteStart[lane_]) << 8,
                       std::bit_cast<std::uint32_t>(core.patchChunkCoef),
                       static_cast<std::uint32_t>(blockFrames_),
                       static_cast<std::uint32_t>(rate),
                       static_cast<std::uint32_t>(rate >> 32),
                       position(1),
                       position(2),
                       1};
  // An application whose every value stood still or snapped, none stepping
  // by the chunk's coefficient, gives the same under any other chunk: a
  // block split at a note event then leaves such a lane as it stands.
  LaneOscKey seen = key;
  if (!laneOscChunkRead_)
    for (std::size_t w : kChunkWords) seen[w] = laneOscKey_[w];
  const bool sameKey = seen == laneOscKey_;
  if (sameKey && laneOscStill_ && laneOscImageMatches_(laneOscImage_)) {
    laneOscVersion_ = core.osc.laneImageVersion[lane_];
    return;
  }
  // Only the table positions moved over a lane that stands: the frame
  // positions are all the application would write anew.
  const bool positionsOnly = !sameKey && onlyPositionsMoved(seen, laneOscKey_);
  if (positionsOnly && laneOscStill_ && laneOscImageMatches_(laneOscImage_)) {
    for (int o = 0; o < kOscs; ++o)
      applyLaneFramePos(*core_, tp.osc[static_cast<std::size_t>(o)], lane_, o, laneMod_(voicedst::kOscWavetablePosition[o]));
    takeLaneOscImage_(laneOscImage_);
    laneOscKey_ = key;
    laneOscVersion_ = core.osc.laneImageVersion[lane_];
    return;
  }
  // Whether two pictures agree but for the fields the frame positions write.
  const auto samePastPositions = [this](const LaneOscImage& x, const LaneOscImage& y) {
    if (x.size != y.size) return false;
    PositionBytes where;
    where.fields[0] = &core_->osc.wtPos[lane_];
    for (int o = 0; o < kOscs; ++o) {
      const GrainVoice& g = core_->grains[o * PolyVoiceCore::kLanes + lane_];
      where.fields[1 + 2 * o] = &g.tablePos;
      where.fields[2 + 2 * o] = &g.stackPos;
    }
    walkLaneOscImage_(where);
    LaneOscImage masked = x;
    for (std::size_t i = 0; i < std::size(where.fields); ++i)
      std::memcpy(masked.bytes.data() + where.from[i], y.bytes.data() + where.from[i], where.to[i] - where.from[i]);
    return masked == y;
  };
  LaneOscImage before;
  if (sameKey || positionsOnly) takeLaneOscImage_(before);
  applyLaneOscillators_();
  takeLaneOscImage_(laneOscImage_);
  // Under moving table positions the lane stands when all but its frame
  // positions came out as they were.
  laneOscStill_ = sameKey ? laneOscImage_ == before : positionsOnly && samePastPositions(laneOscImage_, before);
  laneOscKey_ = key;
  laneOscVersion_ = core.osc.laneImageVersion[lane_];
}

} // namespace vxnode
