/*
 * Forwards each SamplerHost call to the instrument, reaching into its undo history, restore state
 * and parameter hub where no single instrument method does the job. Nothing is stored here, so
 * each answer reflects the instrument at the moment of the call.
 */
#include "app/DeskHost.h"

#include "app/Corvalith.h"
#include "app/ParamRules.h"
#include "app/StatusBanner.h"

namespace vxapp {

iplug::IParam* DeskHost::param(int index) { return plug_.GetParam(index); }

void DeskHost::setDerivedParam(int index, double plain) { plug_.setDerivedParam_(index, plain); }

// The gesture call takes a normalized value, so the plain one is converted by the parameter's own
// scaling first.
void DeskHost::sendGesture(int index, double plain) {
  plug_.SendParamFromUIGestured(index, normalizedOf(plug_.GetParam(index), plain));
}

// The order matters: OnParamChange runs once the parameter holds the new value, and the hub gets
// the value read back from the parameter, not one worked out from plain. An index without a
// parameter changes and announces nothing.
void DeskHost::setAndPublish(int index, double plain) {
  iplug::IParam* p = plug_.GetParam(index);
  if (!p) return;
  p->Set(plain);
  plug_.OnParamChange(index);
  plug_.hub_.setPushed(index, p->GetNormalized());
}

double DeskHost::sampleRate() const { return plug_.GetSampleRate(); }

int DeskHost::blockSize() const { return plug_.GetBlockSize(); }

bool DeskHost::qwertyOn() const { return plug_.qwertyOn(); }

double DeskHost::nowMs() const { return steadyNowMs(); }

bool DeskHost::undoHeld() const { return plug_.undo_.held(); }

void DeskHost::setUndoHeld(bool held) { plug_.undo_.setHeld(held); }

void DeskHost::pushAuxUndo(bool coalesce) { plug_.pushAuxUndo(coalesce); }

void DeskHost::resetUndoHistory(const char* label) { plug_.resetUndoHistory(label); }

void DeskHost::zonesTaken() { plug_.undo_.zonesTaken(); }

void DeskHost::recordEditStep(const char* label) {
  plug_.captureUndoState(label);
  plug_.undo_.markAuxEdit();
}

bool DeskHost::restoreInProgress() const { return plug_.restoreInProgress(); }

// Either cause is enough. The preset side is a depth, so it counts as applying for any value above
// zero.
bool DeskHost::applyingValues() const { return plug_.restores_.active() || plug_.presetApplyDepth_ > 0; }

bool DeskHost::installSampleWt(int osc, std::vector<vxnode::Wavetable::Frame>& frames, float srcHz) {
  return plug_.installSampleWt(osc, frames, srcHz);
}

bool DeskHost::convertSampleToWt(int osc, const char* path, int mode) { return plug_.convertSampleToWt(osc, path, mode); }

bool DeskHost::loadOscWav(int osc, const char* path, bool autoSet) { return plug_.loadOscWav(osc, path, autoSet); }

void DeskHost::loadNoiseSampleAsync(const char* path) { plug_.loadNoiseSampleAsync(path); }

void DeskHost::setNoiseReturnType(int type) { plug_.setNoiseReturnType(type); }

std::string DeskHost::oscSampleName(int osc) const { return plug_.oscContent().sampleName(osc); }

} // namespace vxapp
