// The UI-thread side of parameter changes: values set as one host gesture,
// values that follow from another change, and carrying the changes MIDI
// handling made on the audio thread to the host and editor.
#include <algorithm>
#include <cmath>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "framework/plugin/IParam.h"

Corvalith::GestureSerialFn Corvalith::sOpenGestureSerial = nullptr;

void Corvalith::publishNormalized_(int paramIdx, double normalized) {
  BeginInformHostOfParamChangeFromUI(paramIdx);
  SetParameterValue(paramIdx, normalized);
  SendParameterValueFromDelegate(paramIdx, normalized, true);
  EndInformHostOfParamChangeFromUI(paramIdx);
}

void Corvalith::setDerivedParam_(int paramIdx, double value) {
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  const double n = vxapp::normalizedOf(GetParam(paramIdx), value);
  if (!restores_.active()) {
    publishNormalized_(paramIdx, n);
    return;
  }
  // A restore informs the host itself afterwards.
  GetParam(paramIdx)->Set(vxapp::snapAndClamp(GetParam(paramIdx), GetParam(paramIdx)->FromNormalized(n)));
  OnParamChange(paramIdx);
  SendParameterValueFromDelegate(paramIdx, n, true);
}

void Corvalith::SendParamFromUIGestured(int paramIdx, double normalized) {
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  BeginInformHostOfParamChangeFromUI(paramIdx);
  SendParameterValueFromUI(paramIdx, normalized);
  EndInformHostOfParamChangeFromUI(paramIdx);
}

void Corvalith::drainParamPushQueue() {
  // Entries pushed during the drain wait for the next tick: the engine
  // front's queue is read only up to what is there now, a run of one
  // parameter publishes once.
  vxnode::ParamPush e;
  int last = -1;
  for (int taken = 0; taken < vxnode::EngineFront::kPushRingSize && front_.popParamPush(e); ++taken) {
    if (e.index < 0 || e.index >= NParams()) continue;
    if (!e.fromLearn) {
      publishNormalized_(e.index, e.normalized);
      last = -1;
      continue;
    }
    if (e.index == last) continue;
    last = e.index;
    publishNormalized_(e.index, vxapp::normalizedOf(GetParam(e.index), GetParam(e.index)->Value()));
  }
}
