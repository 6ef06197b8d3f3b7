// Audio side of the instrument object. Temporary silent bodies until the
// engine's block path is connected here.
#include "app/Corvalith.h"
#include "framework/plugin/ScopedFlushToZero.h"

void Corvalith::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
  iplug::ScopedFlushToZero ftz;
  processSubBlock_(inputs, outputs, 0, nFrames);
}

void Corvalith::processSubBlock_(iplug::sample** inputs, iplug::sample** outputs, int /*offset*/, int nFrames) {
  iplug::IPlugProcessor::ProcessBlock(inputs, outputs, nFrames);
}

void Corvalith::ProcessMidiMsg(const iplug::IMidiMsg& /*msg*/) {}

void Corvalith::OnReset() {}
