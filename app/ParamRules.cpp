/*
 * Applies what one parameter change means for others, and leaves requests for the idle hub to
 * take. The dispatch calls a rule after the parameter has its new value; the rule reads it back
 * through plain(), compares it with the last value it remembered, and then stores a result or sets
 * a further parameter. Setting one runs OnParamChange again, so a rule can be entered from within
 * another. During a bulk restore the companion, reference-frequency and morph rules only refresh
 * what they remember, so restored values are not overwritten by follow-ups.
 */
#include "app/ParamRules.h"

#include <algorithm>
#include <cmath>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "framework/plugin/IParam.h"

namespace vxapp {

namespace {

using namespace vxnode::pid;
constexpr int kSpecMorph1 = kSpecMorphMode[0], kSpecMorph2 = kSpecMorphMode[1], kSpecMorph3 = kSpecMorphMode[2];
constexpr int kSpecMorphAmt1 = kOsc1SpecMorphAmt;
// Amounts are found by adding the stage's offset to the first id, so the nine warp types and their
// amounts must keep consecutive ids in the same order; the three morph amounts need the same.
constexpr int kWarpTypeFirst = kOsc1Warp1Type, kWarpTypeLast = kOsc3Warp3Type, kWarpAmtFirst = kOsc1Warp1Amt;

constexpr float kCompanionTolerance = 0.0001f;
constexpr float kMorphTolerance = 0.000001f;
// 1200 * log2(432 / 440) is about -31.766 cents.
constexpr double kA432MasterTuneCents = -31.766;
constexpr int kMaxChordInterval = 36;
constexpr double kCentsPerSemitone = 100.0;

// Default companion amount of a spectral-morph mode (0 outside 1..12).
float specMorphDefault(int mode) {
  // Indexed by the mode itself, so entry 0 only fills the place below mode 1; mode 7 gives 1.0 and
  // mode 8 gives 0.0.
  static constexpr float kDefaults[] = {0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f,
                                        1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f};
  return (mode >= 1 && mode <= 12) ? kDefaults[mode] : 0.0f;
}

float warpDefault(int type) { return (type == 9 || type == 11 || type == 13 || type == 14) ? 0.5f : 0.0f; }

} // namespace

// Steps are counted from 0, not from the minimum: with a step of 0.5, 1.3 becomes 1.5. The clamp
// comes last because rounding can carry a value past either end.
double snapAndClamp(const iplug::IParam* p, double value) {
  if (!p) return value;
  if (p->GetStepped() && p->GetStep() > 0.0) value = std::round(value / p->GetStep()) * p->GetStep();
  return std::clamp(value, p->GetMin(), p->GetMax());
}

double normalizedOf(const iplug::IParam* p, double plain) {
  return p ? std::clamp(p->ToNormalized(snapAndClamp(p, plain)), 0.0, 1.0) : 0.0;
}

double ParamRules::plain(int paramIdx) const {
  const iplug::IParam* p = plug_.GetParam(paramIdx);
  return p ? p->Value() : 0.0;
}

// Goes through OnParamChange so that the engine and the other rules see the new value; Set alone
// would only change the stored parameter.
void ParamRules::set(int paramIdx, double value) {
  iplug::IParam* p = plug_.GetParam(paramIdx);
  if (!p) return;
  p->Set(snapAndClamp(p, value));
  plug_.OnParamChange(paramIdx);
}

void ParamRules::companion(int paramIdx, bool restoring) {
  std::atomic<int>* remembered = nullptr;
  int companion = -1;
  std::atomic<int>* dirty = nullptr;
  bool spectral = false;
  if (paramIdx == kSpecMorph1 || paramIdx == kSpecMorph2 || paramIdx == kSpecMorph3) {
    const int osc = paramIdx == kSpecMorph1 ? 0 : (paramIdx == kSpecMorph2 ? 1 : 2);
    remembered = &lastSpecMorph_[static_cast<std::size_t>(osc)];
    companion = kSpecMorphAmt1 + osc;
    dirty = &specMorphAmtDirty_[static_cast<std::size_t>(osc)];
    spectral = true;
  } else if (paramIdx >= kWarpTypeFirst && paramIdx <= kWarpTypeLast) {
    const int stage = paramIdx - kWarpTypeFirst;
    remembered = &lastWarpType_[static_cast<std::size_t>(stage)];
    companion = kWarpAmtFirst + stage;
    dirty = &warpAmtDirty_[static_cast<std::size_t>(stage)];
  } else {
    return;
  }
  const int now = static_cast<int>(plain(paramIdx));
  // The new mode is remembered before any early return, so after a restore the next change is
  // compared with the restored mode. The initial -1 makes the first value seen a baseline only.
  const int old = remembered->exchange(now, std::memory_order_relaxed);
  if (restoring || old < 0 || old == now) return;
  const float from = spectral ? specMorphDefault(old) : warpDefault(old);
  const float to = spectral ? specMorphDefault(now) : warpDefault(now);
  if (from == to) return;
  // The amount follows only while it still sits at the old mode's default. Going from warp type 0
  // to 9 moves an amount of 0.0 to 0.5, but an amount of 0.3 stays as the user left it.
  if (std::fabs(static_cast<float>(plain(companion)) - from) >= kCompanionTolerance) return;
  set(companion, to);
  // Raised after the amount is set, so whoever takes the flag finds the new amount.
  dirty->store(1, std::memory_order_release);
}

// Recomputes the whole chord from the parameters whichever one changed. Notes of 7, 4 and 12 are
// kept as 4, 7, 12 and stored as 400, 700 and 1200 cents; values outside 1..36 are left out, and
// duplicates stay.
bool ParamRules::chord(int paramIdx) {
  // Kept intervals, sorted by insertion as they come (three at most).
  std::array<int, 3> kept{};
  std::size_t n = 0;
  for (int i = kMyChordNote2; i <= kMyChordNote4; ++i) {
    const int v = static_cast<int>(plain(i));
    if (v < 1 || v > kMaxChordInterval) continue;
    std::size_t at = n++;
    while (at > 0 && kept[at - 1] > v) {
      kept[at] = kept[at - 1];
      --at;
    }
    kept[at] = v;
  }
  // Unused places are written as 0 so that no interval of an earlier, larger chord remains.
  for (std::size_t i = 0; i < kept.size(); ++i)
    myChordCents_[i].store(i < n ? static_cast<float>(kCentsPerSemitone * kept[i]) : 0.0f, std::memory_order_relaxed);
  const int chordType = static_cast<int>(plain(kChordType));
  // The own chord wins if it is on and has at least one interval, then a chosen chord type.
  // Otherwise notes take the chord stack, while the arpeggiators keep the chord type.
  if (n > 0 && plain(kMyChordOn) >= 0.5) {
    chordNotes_.store(kOwnChord, std::memory_order_relaxed);
    arpChord_.store(kOwnChord, std::memory_order_relaxed);
  } else if (chordType > 0) {
    chordNotes_.store(chordType, std::memory_order_relaxed);
    arpChord_.store(chordType, std::memory_order_relaxed);
  } else {
    chordNotes_.store(static_cast<int>(plain(kChordStack)), std::memory_order_relaxed);
    arpChord_.store(chordType, std::memory_order_relaxed);
  }
  // Relies on the own-chord parameters having the highest ids among those sent here.
  return paramIdx >= kMyChordOn;
}

void ParamRules::refFreq(bool restoring, bool presetLoading) {
  const int v = static_cast<int>(plain(kRefFreq));
  if (restoring) {
    lastRefFreq_ = v;
    refFreqMode_.store(v, std::memory_order_relaxed);
    if (!presetLoading) userChoseA432_.store(v == 1, std::memory_order_relaxed);
    return;
  }
  const int previous = lastRefFreq_.exchange(v, std::memory_order_relaxed);
  if (v == previous) return;
  refFreqMode_.store(v, std::memory_order_relaxed);
  // The very first value is only recorded. The forced marker, -2, differs from both this sentinel
  // and the real choices, so it passes on to the tuning below.
  if (previous == kNoRefFreq) return;
  if (!presetLoading) userChoseA432_.store(v == 1, std::memory_order_relaxed);
  set(kMasterTune, v == 1 ? kA432MasterTuneCents : 0.0);
  // Read back after the set, so the request carries the snapped and clamped value.
  pendingMasterTune_.store(static_cast<float>(plain(kMasterTune)), std::memory_order_release);
}

void ParamRules::morph(bool restoring) {
  const float v = static_cast<float>(plain(kMorphAB));
  if (restoring || lastMorphParam_ == kNoMorph) {
    lastMorphParam_ = v;
    return;
  }
  // Compared with the last accepted position, which small moves leave alone, so a slow drift still
  // adds up to a request.
  if (std::fabs(v - lastMorphParam_.load(std::memory_order_relaxed)) < kMorphTolerance) return;
  lastMorphParam_ = v;
  pendingMorph_.store(v, std::memory_order_release);
}

bool ParamRules::keySetTo(int value) { return keySet_.exchange(value, std::memory_order_acq_rel) != value; }

int ParamRules::osFactorOf(int value, int current) {
  constexpr int kAuto = 4;
  // Value 2 gives 1 << 2 = 4, and a negative value clamps to a factor of 1.
  return value >= kAuto ? current : 1 << std::clamp(value, 0, 3);
}

int ParamRules::oversample(int value, int current) {
  const int f = osFactorOf(value, current);
  if (f != osFactor_.load(std::memory_order_relaxed)) osFactor_.exchange(f);
  return osFactor_.load(std::memory_order_relaxed);
}

} // namespace vxapp
