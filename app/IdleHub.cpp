// The idle hub: every 20 ms on the UI thread it serves, in a fixed order, the
// requests other threads left for it: edited tables, MIDI requests and
// parameter pushes, learn actions, tuning, latency, preferences, finished
// loaders and presets, the noise sample, the sampler, the orchestral library,
// slicing and sample edits, oscillator samples and the editor's own duties.
#include "app/IdleHub.h"

#include <algorithm>
#include <atomic>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/FpuMode.h"
#include "engine/library/WavetableBank.h"
#include "engine/runtime/FxPopulate.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"

namespace {

constexpr int kMpe = vxnode::pid::kMpe;
constexpr int kMasterTune = vxnode::pid::kMasterTune;
constexpr int kPitchBendUp = vxnode::pid::kPitchBendUp, kPitchBendDown = vxnode::pid::kPitchBendDown;
constexpr int kSpecMorphAmt1 = 760, kWarpAmtFirst = 763;
constexpr int kRevIrMix = 479;
constexpr double kRevIrMixOff = 0.001, kRevIrMixLoaded = 0.5;
constexpr int kPrefsPollTicks = 30;

} // namespace

namespace vxapp {

void IdleHub::setPushed(int paramIdx, double normalized) {
  plug_.BeginInformHostOfParamChangeFromUI(paramIdx);
  plug_.SetParameterValue(paramIdx, normalized);
  plug_.SendParameterValueFromDelegate(paramIdx, normalized, true);
  plug_.EndInformHostOfParamChangeFromUI(paramIdx);
}

void IdleHub::effectMemory(bool now, int coming, double comingValue) {
  // The count is read before the values, so a change racing with this read
  // is seen at the next tick.
  const std::uint64_t count = plug_.ParamChangeCount();
  if (!now && count == effectMemoryCount_) return;
  if (coming < 0) effectMemoryCount_ = count;
  const auto value = [&](int index) {
    if (index == coming) return comingValue;
    return index >= 0 && index < plug_.NParams() ? plug_.GetParam(index)->Value() : 0.0;
  };
  vxnode::populateFxChains(plug_.dsp_, vxnode::fxSwitchedOnMasks(value));
}

void IdleHub::midiRequests() {
  // The MPE switch the push ring could not carry.
  if (const int mpe = plug_.front_.takePendingMpe(); mpe >= 0 && kMpe < plug_.NParams()) setPushed(kMpe, mpe ? 1.0 : 0.0);
}

void IdleHub::masterTuneAndMorph() {
  if (const float tune = plug_.rules_.takeMasterTune(); vxapp::ParamRules::isRequest(tune)) {
    const bool wasHeld = plug_.undo_.held();
    plug_.undo_.setHeld(true);
    plug_.SendParameterValueFromUI(kMasterTune, vxapp::normalizedOf(plug_.GetParam(kMasterTune), tune));
    plug_.SendParameterValueFromDelegate(kMasterTune, vxapp::normalizedOf(plug_.GetParam(kMasterTune), tune), true);
    plug_.undo_.setHeld(wasHeld);
  }
  if (const float morph = plug_.rules_.takeMorph(); vxapp::ParamRules::isRequest(morph))
    plug_.abMorph(morph);
}

void IdleHub::bendRange(int paramIdx, int semitones) {
  if (semitones < 0 || paramIdx >= plug_.NParams()) return;
  iplug::IParam* p = plug_.GetParam(paramIdx);
  p->Set(vxapp::snapAndClamp(p, semitones));
  plug_.OnParamChange(paramIdx);
  plug_.BeginInformHostOfParamChangeFromUI(paramIdx);
  plug_.EndInformHostOfParamChangeFromUI(paramIdx);
  plug_.SendParameterValueFromDelegate(paramIdx, p->GetNormalized(), true);
}

void IdleHub::dirtyParams() {
  plug_.front_.takePendingParams([this](int index, double) {
    if (index < plug_.NParams()) setPushed(index, plug_.GetParam(index)->GetNormalized());
  });
}

void IdleHub::refreshRequests() {
  for (int osc = 0; osc < 3; ++osc)
    if (plug_.rules_.takeSpecMorphAmt(osc))
      plug_.SendParameterValueFromDelegate(kSpecMorphAmt1 + osc, plug_.GetParam(kSpecMorphAmt1 + osc)->GetNormalized(), true);
  for (int stage = 0; stage < 9; ++stage)
    if (plug_.rules_.takeWarpAmt(stage))
      plug_.SendParameterValueFromDelegate(kWarpAmtFirst + stage, plug_.GetParam(kWarpAmtFirst + stage)->GetNormalized(), true);
}

void IdleHub::tick() {
  const vxnode::EditorFpuScope fpu;
  // the selected shapes read while the program started are in
  plug_.endShapesAhead_();
  // edited tables to the audio thread
  plug_.customWaves_.drainPending();
  plug_.dsp_.unisonTables().collect();
  // tables the audio thread asked the wavetable library for
  vxnode::WavetableBank::get().wakeLoader();
  plug_.dsp_.stepSeqBank().flushPending(plug_.audioClock_.renderCount.load(std::memory_order_acquire), plug_.audioIdle_());
  // requests from MIDI handling
  midiRequests();
  // master tune and the A/B morph
  masterTuneAndMorph();
  // a response just loaded into the reverb is heard
  reverbIrArrived();
  // parameter pushes from MIDI learn
  plug_.drainParamPushQueue();
  // pitch-bend range, dirty parameters, learn actions
  int bendUp = -1, bendDown = -1;
  plug_.front_.takePendingBendRanges(bendUp, bendDown);
  bendRange(kPitchBendUp, bendUp);
  dirtyParams();
  plug_.learn_.drain();
  plug_.learn_.syncMap();
  // a key played into a key-switch slot is a step of its own
  if (plug_.front_.takeKeySwitchEdited()) plug_.pushAuxUndo(true);
  bendRange(kPitchBendDown, bendDown);
  // effect memories for slots switched on since the last tick
  effectMemory(false);
  // "KeySet" moved: the loaded table plays only while it is selected
  if (plug_.rules_.takeTuning()) plug_.tuning_.publish();
  // the measured latency, once it has settled
  latency();
  // preference polls
  if (++prefsPollTicks_ >= kPrefsPollTicks) {
    prefsPollTicks_ = 0;
    plug_.invertWheels_.store(vxprefs::invertWheels() ? 1 : 0, std::memory_order_relaxed);
  }
  // the wavetable editor: restores and reloads from other threads, finished jobs
  plug_.wtEdit_->poll();
  // finished background loaders, then a parked preset request and the audition
  plug_.loaders_.reapFinished();
  plug_.drainPendingPreset_();
  plug_.servicePresetPreview_();
  // a failed noise-sample load: the noise type goes back, the reason shows
  noiseSample();
  reverbIr();
  // a refused state: its reason shows
  stateRefusal();
  // the editor's queued zone edits, their undo step and a waiting zone delete
  plug_.desk_.idleZoneEdits_();
  // a root note found by a sampler load
  plug_.desk_.idleSampler_();
  // orchestral requests: lazy loads, seats, streaming and granular reloads
  plug_.desk_.idleOrchestra_();
  // zone changes of finished loaders join the current undo step
  plug_.undo_.refreshZones();
  // a finished slicing job, moved markers and a sample edit's undo reset
  plug_.desk_.idleSamplerTools_();
  // refresh requests and the shape preload
  refreshRequests();
  plug_.touchSelectedShapes_();
  plug_.idleOscSamples_();
  // Every tick, not only after a change: a chosen table that is not resident
  // (its file was away, or came back with a rescan) loads before the next note.
  plug_.preloadSelectedShapes_();
  // the editor's duties; a status text for a message box goes unseen
  // while no editor is open, rather than greeting the next one long after
  if (plug_.GetUI())
    plug_.stepEditorIdle_();
  else
    plug_.desk_.takeMessage();
}

void IdleHub::latency() {
  const int report = plug_.latencyWatch_.tick(plug_.front_.latencyCandidate());
  if (report >= 0) plug_.SetLatency(report);
}
void IdleHub::stateRefusal() {
  if (plug_.stateRefused_.exchange(false, std::memory_order_acq_rel)) plug_.banner_.post(plug_.stateRefusal_.get());
}

void IdleHub::noiseSample() {
  std::string message;
  if (!plug_.noiseLoader_->takeFailure(message)) return;
  const int type = plug_.noiseReturnType_.exchange(-1, std::memory_order_acq_rel);
  if (type >= 0 && plug_.GetUI()) {
    const iplug::IParam* p = plug_.GetParam(vxnode::pid::kNoiseType);
    plug_.SendParamFromUIGestured(vxnode::pid::kNoiseType, p->ToNormalized(static_cast<double>(type)));
  } else if (type >= 0) {
    // The editor closed while the file loaded: the type goes back all the same.
    plug_.setDerivedParam_(vxnode::pid::kNoiseType, static_cast<double>(type));
  }
  plug_.banner_.post(std::move(message));
}
// A loaded response that was cut, or a file that could not be used.
void IdleHub::reverbIr() {
  if (!plug_.irNotice_.exchange(false, std::memory_order_acq_rel)) return;
  const std::string message = plug_.reverbIrStatus();
  if (!message.empty()) plug_.banner_.post(message);
}

// A response loaded while "Rev IR Mix" is off would change nothing heard:
// the mix goes to half, as one step of its own.
void IdleHub::reverbIrArrived() {
  if (!plug_.irArrived_.exchange(false, std::memory_order_acq_rel)) return;
  if (plug_.GetParam(kRevIrMix)->Value() < kRevIrMixOff && plug_.irInstalled.load(std::memory_order_acquire)) {
    plug_.setDerivedParam_(kRevIrMix, kRevIrMixLoaded);
    if (!plug_.undo_.held()) plug_.captureUndoState("Load IR");
  }
  if (iplug::igraphics::IGraphics* g = plug_.GetUI()) g->SetAllControlsDirty();
}

} // namespace vxapp
