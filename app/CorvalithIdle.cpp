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
    const bool wasHeld = undo_.held();
    undo_.setHeld(true);
    SendParameterValueFromUI(kMasterTune, normalizedOf_(kMasterTune, tune));
    SendParameterValueFromDelegate(kMasterTune, normalizedOf_(kMasterTune, tune), true);
    undo_.setHeld(wasHeld);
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
  learn_.drain();
  learn_.syncMap();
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
  undo_.refreshZones();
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
