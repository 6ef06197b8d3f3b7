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
#include "engine/runtime/FxPopulate.h"
#include "framework/plugin/IParam.h"

namespace {

// Parameters the dispatch acts on.
using namespace vxnode::pid;
constexpr int kWaveform = kOscWave[0], kOsc2Wave = kOscWave[1], kOsc3Wave = kOscWave[2];
} // namespace

void Corvalith::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
  if (const iplug::IParam* p = GetParam(paramIdx); p && !vxnode::onAudioThread() && vxnode::isFxSwitchParam(paramIdx))
    hub_.effectMemory(true, paramIdx, p->FromNormalized(normalizedValue));
  IPlugAPP::SendParameterValueFromUI(paramIdx, normalizedValue);
}

void Corvalith::OnParamChange(int paramIdx) {
  const vxnode::EditorFpuScope fpu;
  rules_.companion(paramIdx, restores_.active());
  front_.wake();
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  const double v = GetParam(paramIdx)->Value();
  // A slot switched on from the editor: its memories become resident now
  // rather than at the next idle tick; a bulk apply leaves it to that tick.
  if (!vxnode::onAudioThread() && !restores_.active() && vxnode::isFxSwitchParam(paramIdx)) hub_.effectMemory(true);
  switch (paramIdx) {
    case kKeySet:
      if (rules_.keySetTo(static_cast<int>(v))) rules_.markTuning();
      break;
    case kWaveform:
    case kOsc2Wave:
    case kOsc3Wave:
      // Off the audio thread the table becomes resident before the next
      // block, so the next note plays it from its first sample whatever the
      // loader thread is doing; the audio thread leaves it to the idle hub.
      if (!vxnode::onAudioThread()) makeShapeResident_(v);
      break;
    case kChordStack:
    case kChordType:
    case kMyChordOn:
    case kMyChordNote2:
    case kMyChordNote2 + 1:
    case kMyChordNote4:
      if (rules_.chord(paramIdx)) {
        // Both note lists are rebuilt at the next sub-block.
        rules_.markArpNotes();
        front_.requestArpRebuild();
      }
      break;
    // The arpeggiators read their settings every sub-block; these change
    // which notes their lists hold, so the lists are rebuilt.
    case kArpMode:
    case kArpOn:
    case kArp2Mode:
    case kArp2On:
    case kArpOct:
    case kArpOrder:
    case kArp2Order:
    case kArp2Oct:
      rules_.markArpNotes();
      front_.requestArpRebuild();
      break;
    case kOversample: dsp_.setOversampleFactor(rules_.oversample(static_cast<int>(v), dsp_.oversampleFactor())); break;
    case kRefFreq: rules_.refFreq(restores_.active(), presetApplyDepth_.load(std::memory_order_acquire) > 0); break;
    case kMpe:
      rules_.setMpe(static_cast<int>(v) != 0);
      if (static_cast<int>(v) == 0) front_.forgetMpeZones();
      break;
    case kMorphAB: rules_.morph(restores_.active()); break;
    case kSampSection:
    case kSampArticul: desk_.orchestraParamRule_(paramIdx, v); break;
    case kSampDiskStream: desk_.diskStreamRule_(v > 0.5, restores_.active()); break;
    case kSampGranularOsc: desk_.granularSourceRule_(v > 0.5, restores_.active(), GetParam(kSampDiskStream)->Value() > 0.5); break;
    default: break;
  }
}
