// The instrument's reaction to one parameter whose value was just set: the
// few parameters whose change must reach state outside the parameter values
// at once, or become a request for the idle hub. Runs on the UI thread and,
// for MIDI-learned controllers, on the audio thread: no allocation, no wait.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/FpuMode.h"
#include "engine/library/WavetableBank.h"
#include "framework/plugin/IParam.h"

namespace {

// Parameters the dispatch acts on.
using namespace vxnode::pid;
constexpr int kWaveform = kOscWave[0], kOsc2Wave = kOscWave[1], kOsc3Wave = kOscWave[2];
constexpr int kSpecMorph1 = kSpecMorphMode[0], kSpecMorph2 = kSpecMorphMode[1], kSpecMorph3 = kSpecMorphMode[2];
constexpr int kSpecMorphAmt1 = kOsc1SpecMorphAmt;
constexpr int kWarpTypeFirst = kOsc1Warp1Type, kWarpTypeLast = kOsc3Warp3Type, kWarpAmtFirst = kOsc1Warp1Amt;

constexpr float kCompanionTolerance = 0.0001f;
constexpr float kMorphTolerance = 0.000001f;
constexpr double kA432MasterTuneCents = -31.766;
constexpr int kMaxChordInterval = 36;
constexpr double kCentsPerSemitone = 100.0;

// Default companion amount of a spectral-morph mode (0 outside 1..12).
float specMorphDefault(int mode) {
  static constexpr float kDefaults[] = {0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f,
                                        1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f};
  return (mode >= 1 && mode <= 12) ? kDefaults[mode] : 0.0f;
}

float warpDefault(int type) { return (type == 9 || type == 11 || type == 13 || type == 14) ? 0.5f : 0.0f; }

} // namespace

double Corvalith::snapAndClamp_(int paramIdx, double value) const {
  const iplug::IParam* p = GetParam(paramIdx);
  if (!p) return value;
  if (p->GetStepped() && p->GetStep() > 0.0) value = std::round(value / p->GetStep()) * p->GetStep();
  return std::clamp(value, p->GetMin(), p->GetMax());
}

void Corvalith::directSet_(int paramIdx, double value) {
  iplug::IParam* p = GetParam(paramIdx);
  if (!p) return;
  p->Set(snapAndClamp_(paramIdx, value));
  OnParamChange(paramIdx);
}

double Corvalith::plain_(int paramIdx) const {
  const iplug::IParam* p = GetParam(paramIdx);
  return p ? p->Value() : 0.0;
}

void Corvalith::modeCompanion_(int paramIdx) {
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
  const int now = static_cast<int>(plain_(paramIdx));
  const int old = remembered->exchange(now, std::memory_order_relaxed);
  if (restoreDepth_ > 0 || old < 0 || old == now) return;
  const float from = spectral ? specMorphDefault(old) : warpDefault(old);
  const float to = spectral ? specMorphDefault(now) : warpDefault(now);
  if (from == to) return;
  if (std::fabs(static_cast<float>(plain_(companion)) - from) >= kCompanionTolerance) return;
  directSet_(companion, to);
  dirty->store(1, std::memory_order_release);
}

void Corvalith::chordRule_(int paramIdx) {
  // Kept intervals, sorted by insertion as they come (three at most).
  std::array<int, 3> kept{};
  std::size_t n = 0;
  for (int i = kMyChordNote2; i <= kMyChordNote4; ++i) {
    const int v = static_cast<int>(plain_(i));
    if (v < 1 || v > kMaxChordInterval) continue;
    std::size_t at = n++;
    while (at > 0 && kept[at - 1] > v) {
      kept[at] = kept[at - 1];
      --at;
    }
    kept[at] = v;
  }
  for (std::size_t i = 0; i < kept.size(); ++i)
    myChordCents_[i].store(i < n ? static_cast<float>(kCentsPerSemitone * kept[i]) : 0.0f, std::memory_order_relaxed);
  const int chordType = static_cast<int>(plain_(kChordType));
  if (n > 0 && plain_(kMyChordOn) >= 0.5) {
    chordNotes_.store(kOwnChord, std::memory_order_relaxed);
    arpChord_.store(kOwnChord, std::memory_order_relaxed);
  } else if (chordType > 0) {
    chordNotes_.store(chordType, std::memory_order_relaxed);
    arpChord_.store(chordType, std::memory_order_relaxed);
  } else {
    chordNotes_.store(static_cast<int>(plain_(kChordStack)), std::memory_order_relaxed);
    arpChord_.store(chordType, std::memory_order_relaxed);
  }
  if (paramIdx >= kMyChordOn) markArpNotesStale_();
}

void Corvalith::refFreqRule_() {
  const int v = static_cast<int>(plain_(kRefFreq));
  if (restoreDepth_ > 0) {
    lastRefFreq_ = v;
    refFreqMode_.store(v, std::memory_order_relaxed);
    if (presetApplyDepth_ == 0) refFreqSticky432_ = (v == 1);
    return;
  }
  const int previous = lastRefFreq_.exchange(v, std::memory_order_relaxed);
  if (v == previous) return;
  refFreqMode_.store(v, std::memory_order_relaxed);
  if (previous == kNoRefFreq) return;
  if (presetApplyDepth_ == 0) refFreqSticky432_ = (v == 1);
  const double tune = v == 1 ? kA432MasterTuneCents : 0.0;
  statusMasterTune_ = static_cast<float>(tune);
  directSet_(kMasterTune, tune);
  pendingMasterTune_.store(static_cast<float>(plain_(kMasterTune)), std::memory_order_release);
}

void Corvalith::morphRule_() {
  const float v = static_cast<float>(plain_(kMorphAB));
  if (restoreDepth_ > 0 || lastMorphParam_ == kNoMorph) {
    lastMorphParam_ = v;
    return;
  }
  if (std::fabs(v - lastMorphParam_.load(std::memory_order_relaxed)) < kMorphTolerance) return;
  lastMorphParam_ = v;
  pendingMorph_.store(v, std::memory_order_release);
}

int Corvalith::resolveOSFactor(int value) { return 1 << std::clamp(value, 0, 3); }

void Corvalith::OnParamChange(int paramIdx) {
  const vxnode::EditorFpuScope fpu;
  modeCompanion_(paramIdx);
  front_.wake();
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  const double v = plain_(paramIdx);
  switch (paramIdx) {
    case kKeySet:
      if (keySet_.exchange(static_cast<int>(v), std::memory_order_acq_rel) != static_cast<int>(v))
        tuningDirty_.store(1, std::memory_order_release);
      break;
    case kWaveform:
    case kOsc2Wave:
    case kOsc3Wave:
      wavesDirty_.store(true, std::memory_order_release);
      // Off the audio thread the table becomes resident before the next
      // block, so the next note plays it from its first sample whatever the
      // loader thread is doing; the audio thread leaves it to the idle hub.
      if (!vxnode::onAudioThread() && std::isfinite(v)) vxnode::WavetableBank::get().getForDisplay(static_cast<int>(v));
      break;
    case kBinaural: statusBinaural_ = static_cast<float>(v); break;
    case kFibReverb: statusFibReverb_ = static_cast<float>(v); break;
    case kPiDelay: statusPiDelay_ = static_cast<float>(v); break;
    case kTeslaDist: statusTeslaDist_ = static_cast<float>(v); break;
    case kSacredComp: statusSacredComp_ = static_cast<float>(v); break;
    case kGlide: statusGlide_ = static_cast<float>(v); break;
    case kMasterTune: statusMasterTune_ = static_cast<float>(v); break;
    case kUnison: statusUnison_ = static_cast<int>(v); break;
    case kChordStack:
    case kChordType:
    case kMyChordOn:
    case kMyChordNote2:
    case kMyChordNote2 + 1:
    case kMyChordNote4: chordRule_(paramIdx); break;
    // The arpeggiators read their settings every sub-block; these change
    // which notes their lists hold, so the lists are rebuilt.
    case kArpMode:
    case kArpOn:
    case kArp2Mode:
    case kArp2On:
    case kArpOct:
    case kArpOrder:
    case kArp2Order:
    case kArp2Oct: markArpNotesStale_(); break;
    case kOversample: {
      const int f = resolveOSFactor(static_cast<int>(v));
      if (f != osFactor_.load(std::memory_order_relaxed)) osFactor_.exchange(f);
      dsp_.setOversampleFactor(osFactor_.load(std::memory_order_relaxed));
      break;
    }
    case kWtInterp: wtInterp_ = static_cast<int>(v); break;
    case kRefFreq: refFreqRule_(); break;
    case kMpe: mpeOn_.store(static_cast<int>(v) != 0, std::memory_order_relaxed); break;
    case kMorphAB: morphRule_(); break;
    case kSampSection:
    case kSampArticul: desk_.orchestraParamRule_(paramIdx, v); break;
    case kSampDiskStream: desk_.diskStreamRule_(v > 0.5, restoreDepth_ > 0); break;
    case kSampGranularOsc: desk_.granularSourceRule_(v > 0.5, restoreDepth_ > 0, plain_(kSampDiskStream) > 0.5); break;
    default: break;
  }
}
