/*
 * Forwards the editor's read-only queries to the engine object taken from the plug at
 * construction; only a reference is held, so that object must outlive the view.
 */
#include "app/ScopeView.h"

#include "app/Corvalith.h"

namespace vxapp {

ScopeView::ScopeView(const Corvalith& plug) : dsp_(plug.dsp()) {}

const vxnode::ScopeTap& ScopeView::tap() const { return dsp_.scopeTap(); }

void ScopeView::readSpectrum(float* bins) const {
  dsp_.scopeTap().readSpectrum(bins, dsp_.sampleRate());
  dsp_.scopeTap().markSpectrumRead();
}

double ScopeView::sampleRate() const { return dsp_.sampleRate(); }

bool ScopeView::clipped() const { return dsp_.clipFlag(); }

int ScopeView::oversampleFactor() const { return dsp_.oversampleFactor(); }

} // namespace vxapp
