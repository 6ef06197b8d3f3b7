// The idle hub: every 20 ms on the UI thread it serves, in a fixed order, the
// requests other threads left for it: edited tables, MIDI requests and
// parameter pushes, learn actions, tuning, latency, preferences, finished
// loaders and presets, the noise sample, the sampler, the orchestral library,
// slicing and sample edits, oscillator samples and the editor's own duties.
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/FpuMode.h"
#include "engine/library/WavetableBank.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"

namespace {

constexpr int kMpe = vxnode::pid::kMpe;
constexpr int kMasterTune = vxnode::pid::kMasterTune;
constexpr int kPitchBendUp = vxnode::pid::kPitchBendUp, kPitchBendDown = vxnode::pid::kPitchBendDown;
constexpr int kSpecMorphAmt1 = 760, kWarpAmtFirst = 763;
constexpr int kPrefsPollTicks = 30;

} // namespace

void Corvalith::setPushed_(int paramIdx, double normalized) {
  BeginInformHostOfParamChangeFromUI(paramIdx);
  SetParameterValue(paramIdx, normalized);
  SendParameterValueFromDelegate(paramIdx, normalized, true);
  EndInformHostOfParamChangeFromUI(paramIdx);
}

void Corvalith::idleMidiRequests_() {
  // The MPE switch the push ring could not carry.
  if (const int mpe = front_.takePendingMpe(); mpe >= 0 && kMpe < NParams()) setPushed_(kMpe, mpe ? 1.0 : 0.0);
}

void Corvalith::idleMasterTuneAndMorph_() {
  if (const float tune = rules_.takeMasterTune(); vxapp::ParamRules::isRequest(tune)) {
    const bool wasHeld = undoHold_;
    undoHold_ = true;
    SendParameterValueFromUI(kMasterTune, normalizedOf_(kMasterTune, tune));
    SendParameterValueFromDelegate(kMasterTune, normalizedOf_(kMasterTune, tune), true);
    undoHold_ = wasHeld;
  }
  if (const float morph = rules_.takeMorph(); vxapp::ParamRules::isRequest(morph))
    abMorph(morph);
}

void Corvalith::idleBendRange_(int paramIdx, int semitones) {
  if (semitones < 0 || paramIdx >= NParams()) return;
  iplug::IParam* p = GetParam(paramIdx);
  p->Set(vxapp::snapAndClamp(p, semitones));
  OnParamChange(paramIdx);
  BeginInformHostOfParamChangeFromUI(paramIdx);
  EndInformHostOfParamChangeFromUI(paramIdx);
  SendParameterValueFromDelegate(paramIdx, p->GetNormalized(), true);
}

void Corvalith::idleDirtyParams_() {
  front_.takePendingParams([this](int index, double) {
    if (index < NParams()) setPushed_(index, GetParam(index)->GetNormalized());
  });
}

void Corvalith::idleLearnActions_() {
  // The engine front's ring refuses pushes when full, so every action read
  // here was written once and is run once.
  int code = 0;
  for (int n = 0; n < vxnode::EngineFront::kPushRingSize && front_.popLearnedAction(code); ++n) runLearnAction_(code);
}

void Corvalith::idleLearnMap_() {
  constexpr int kSyncTicks = 30;
  std::array<std::int32_t, kNumLearnCCs> targets{};
  std::array<std::uint8_t, kNumLearnCCs> modes{};
  if (front_.takeLearnMapChanged()) {
    std::array<bool, kNumLearnCCs> changed{};
    for (int cc = 0; cc < kNumLearnCCs; ++cc) changed[static_cast<std::size_t>(cc)] = front_.takeLearnChanged(cc);
    // Read and written back in one step under the store's lock: entries
    // other instances saved stay unless this instance changed the same
    // controller.
    vxprefs::mergeMidiLearnMap([&](const std::string& stored) {
      parseLearnMap_(stored, targets.data(), modes.data());
      for (int cc = 0; cc < kNumLearnCCs; ++cc) {
        if (!changed[static_cast<std::size_t>(cc)]) continue;
        targets[static_cast<std::size_t>(cc)] = learnTarget[static_cast<std::size_t>(cc)].load();
        modes[static_cast<std::size_t>(cc)] = learnToggle[static_cast<std::size_t>(cc)].load() ? 1 : 0;
      }
      learnSeenText_ = writeLearnMap_(targets.data(), modes.data());
      return learnSeenText_;
    });
  }
  if (++learnSyncTicks_ < kSyncTicks) return;
  learnSyncTicks_ = 0;
  const std::string stored = vxprefs::midiLearnMapFromDisk();
  if (stored == learnSeenText_) return;
  learnSeenText_ = stored;
  parseLearnMap_(stored, targets.data(), modes.data());
  for (int cc = 0; cc < kNumLearnCCs; ++cc) {
    if (front_.learnChangedPending(cc)) continue;
    learnTarget[static_cast<std::size_t>(cc)].store(targets[static_cast<std::size_t>(cc)]);
    learnToggle[static_cast<std::size_t>(cc)].store(modes[static_cast<std::size_t>(cc)] != 0);
  }
}

namespace {

using Bank = vxnode::TestParams::ArpBankState;
constexpr int kArpPlay = 1507;
constexpr int kActionsPerArp = 64;
constexpr int kRecIdle = 0, kRecLive = 1, kRecStep = 2;
enum : int { kActStop = 0, kActPause = 1, kActRewind = 2, kActRecord = 3, kActLiveStep = 4, kActRest = 5,
             kActPattern1 = 16, kActPattern16 = 31, kActSong1 = 32, kActSong8 = 39 };

std::int32_t& Xport(Bank& b, int word) { return b.xport[word]; }

} // namespace

bool Corvalith::finishArpRecording_(int arp) {
  Bank& b = dsp_.params().arpBank[arp];
  return std::atomic_ref<std::int32_t>(Xport(b, vxnode::TestParams::kRecCount)).exchange(0) > 0;
}

bool Corvalith::setArpRecordState_(int arp, int state) {
  Bank& b = dsp_.params().arpBank[arp];
  std::int32_t& mode = Xport(b, vxnode::TestParams::kRecMode);
  const int was = mode;
  if (state == kRecStep && was != kRecStep) {
    Xport(b, vxnode::TestParams::kRecPos) = 0;
    mode = kRecStep;
    return false;
  }
  mode = state;
  const int play = kArpPlay + arp;
  if (state == kRecLive && GetParam(play)->GetNormalized() < 0.5) {
    std::atomic_ref<std::int32_t>(Xport(b, vxnode::TestParams::kXportPaused)).store(0);
    publishNormalized_(play, 1.0);
  }
  return state == kRecIdle && was != kRecIdle && finishArpRecording_(arp);
}

void Corvalith::runLearnAction_(int code) {
  if (code < kArpActionFirst || code > kArpActionLast) return;
  // The action edits what the running arpeggiators read: it holds their
  // gate, and the undo step it leaves is taken after.
  LearnUndo undo = LearnUndo::None;
  {
    const vxnode::ArpGateLock arps(dsp_.params().arpGate);
    undo = runLearnActionHeld_(code);
  }
  if (undo == LearnUndo::Aux) pushAuxUndo(true);
  if (undo == LearnUndo::Take && !undoHold_) {
    // A take that changed steps is one undo step, merged like other editor edits.
    captureUndoState("Matrix / Editor");
    undoLastKey_ = kAuxKey;
    undoLastTimeMs_ = undoNowMs_();
  }
}

Corvalith::LearnUndo Corvalith::runLearnActionHeld_(int code) {
  LearnUndo undo = LearnUndo::None;
  const auto took = [&undo](bool edited) {
    if (edited) undo = LearnUndo::Take;
  };
  const int arp = code >= kArpActionFirst + kActionsPerArp ? 1 : 0;
  const int a = code - kArpActionFirst - kActionsPerArp * arp;
  Bank& b = dsp_.params().arpBank[arp];
  const int play = kArpPlay + arp;
  std::atomic_ref<std::int32_t> paused(Xport(b, vxnode::TestParams::kXportPaused));
  std::atomic_ref<std::int32_t> request(Xport(b, vxnode::TestParams::kXportReq));
  std::int32_t& mode = Xport(b, vxnode::TestParams::kRecMode);
  std::int32_t& stepSel = Xport(b, vxnode::TestParams::kRecStepSel);
  std::int32_t& recPos = Xport(b, vxnode::TestParams::kRecPos);
  switch (a) {
  case kActStop:
    if (mode != kRecIdle) {
      mode = kRecIdle;
      took(finishArpRecording_(arp));
    }
    paused.store(0);
    if (GetParam(play)->GetNormalized() > 0.5) publishNormalized_(play, 0.0);
    request.fetch_or(1);
    break;
  case kActPause: paused.store(paused.load() != 0 ? 0 : 1); break;
  case kActRewind:
    request.fetch_or(1);
    recPos = 0;
    break;
  case kActRecord:
    took(setArpRecordState_(arp, mode != kRecIdle ? kRecIdle : (stepSel == 1 ? kRecStep : kRecLive)));
    break;
  case kActLiveStep:
    stepSel = stepSel == 1 ? 0 : 1;
    if (mode != kRecIdle) took(setArpRecordState_(arp, stepSel == 1 ? kRecStep : kRecLive));
    break;
  case kActRest:
    if (mode == kRecStep) {
      const vxnode::TestParams::ArpLaneRefs lanes = dsp_.params().arpLanesAt(arp, std::clamp(b.selPattern, 0, 15));
      const int len = std::clamp(*lanes.length, 1, vxnode::TestParams::kArpSteps);
      const int at = std::clamp(static_cast<int>(recPos), 0, len - 1);
      lanes.on[at] = 0;
      recPos = (recPos + 1) % len;
      std::atomic_ref<std::int32_t>(Xport(b, vxnode::TestParams::kRecCount)).fetch_add(1);
    }
    break;
  default:
    if (a >= kActPattern1 && a <= kActPattern16) {
      const int n = a - kActPattern1;
      const int sel = std::clamp(static_cast<int>(b.selPattern), 0, 15), chained = b.chainLen;
      int in = -1;
      for (int i = 0; i < std::min(chained, 16) && in < 0; ++i)
        if (b.chain[i] == n) in = i;
      if (n == sel && (chained <= 0 || in >= 0)) break;
      // A pattern outside the running chain ends the chain.
      if (chained > 0 && in < 0) b.chainLen = 0;
      b.selPattern = n;
      if (b.solo != -1) b.solo = n;
      undo = LearnUndo::Aux;
    } else if (a >= kActSong1 && a <= kActSong8) {
      const int n = a - kActSong1;
      const int sel = b.selSong >= 0 && b.selSong <= 7 ? b.selSong : -1;
      b.selSong = sel == n ? -1 : n;
      undo = LearnUndo::Aux;
    } else {
      return undo;
    }
    break;
  }
  learnActionsRun_.fetch_add(1, std::memory_order_relaxed);
  return undo;
}

void Corvalith::idleRefreshRequests_() {
  for (int osc = 0; osc < 3; ++osc)
    if (rules_.takeSpecMorphAmt(osc))
      SendParameterValueFromDelegate(kSpecMorphAmt1 + osc, GetParam(kSpecMorphAmt1 + osc)->GetNormalized(), true);
  for (int stage = 0; stage < 9; ++stage)
    if (rules_.takeWarpAmt(stage))
      SendParameterValueFromDelegate(kWarpAmtFirst + stage, GetParam(kWarpAmtFirst + stage)->GetNormalized(), true);
}

void Corvalith::OnIdle() {
  const vxnode::EditorFpuScope fpu;
  // edited tables to the audio thread
  customWaves_.drainPending();
  dsp_.unisonTables().collect();
  // tables the audio thread asked the wavetable library for
  vxnode::WavetableBank::get().wakeLoader();
  dsp_.stepSeqBank().flushPending(audioClock_.renderCount.load(std::memory_order_acquire));
  // requests from MIDI handling
  idleMidiRequests_();
  // master tune and the A/B morph
  idleMasterTuneAndMorph_();
  // parameter pushes from MIDI learn
  drainParamPushQueue();
  // pitch-bend range, dirty parameters, learn actions
  int bendUp = -1, bendDown = -1;
  front_.takePendingBendRanges(bendUp, bendDown);
  idleBendRange_(kPitchBendUp, bendUp);
  idleDirtyParams_();
  idleLearnActions_();
  idleLearnMap_();
  idleBendRange_(kPitchBendDown, bendDown);
  // "KeySet" moved: the loaded table plays only while it is selected
  if (rules_.takeTuning()) publishTuning_();
  // the measured latency, once it has settled
  idleLatency_();
  // preference polls
  if (++prefsPollTicks_ >= kPrefsPollTicks) {
    prefsPollTicks_ = 0;
    invertWheels_.store(vxprefs::invertWheels() ? 1 : 0, std::memory_order_relaxed);
  }
  // the wavetable editor: restores and reloads from other threads, finished jobs
  wtEdit_->poll();
  // finished background loaders, then a parked preset request and the audition
  loaders_.reapFinished();
  drainPendingPreset_();
  servicePresetPreview_();
  // a failed noise-sample load: the noise type goes back, the reason shows
  idleNoiseSample_();
  // the editor's queued zone edits, their undo step and a waiting zone delete
  desk_.idleZoneEdits_();
  // a root note found by a sampler load
  desk_.idleSampler_();
  // orchestral requests: lazy loads, seats, streaming and granular reloads
  desk_.idleOrchestra_();
  // zone changes of finished loaders join the current undo step
  refreshUndoZones_();
  // a finished slicing job, moved markers and a sample edit's undo reset
  desk_.idleSamplerTools_();
  // refresh requests and the shape preload
  idleRefreshRequests_();
  touchSelectedShapes_();
  idleOscSamples_();
  // Both requests are taken, whichever asked.
  const bool preloadAsked = shapePreloadRequest_.exchange(false, std::memory_order_acq_rel);
  const bool wavesChanged = rules_.takeWaves();
  if (preloadAsked || wavesChanged) preloadSelectedShapes_();
  // the editor's duties
  if (GetUI()) stepEditorIdle_();
}
