#pragma once
// Which effect slots the stored parameter values switch on in each chain, so
// that the large memories of those slots (delay lines, reverb lines, rings,
// work buffers) are made resident off the audio thread before it first
// writes them: a page first touched on the audio thread makes it wait for
// the kernel to zero it.
#include <array>
#include <cstdint>
#include <functional>

namespace vxnode {

class DspCoreRuntime;

// A bit per slot id, per chain (the effect stage's chain ids).
using FxChainMasks = std::array<std::uint32_t, 6>;
// The plain (not normalised) value of a parameter.
using FxPlainValue = std::function<double(int index)>;

// The slots each chain may run with these values. Sources swap chains when
// their sharing changes, so every voice-side chain gets the slots any source
// is sent to.
FxChainMasks fxSwitchedOnMasks(const FxPlainValue& value);
// True for the parameters fxSwitchedOnMasks reads.
bool isFxSwitchParam(int index);
// Makes the memories of those slots resident, skipping slots done since the
// chain was last prepared. UI thread, while the audio thread renders.
void populateFxChains(DspCoreRuntime& dsp, const FxChainMasks& masks);

} // namespace vxnode
