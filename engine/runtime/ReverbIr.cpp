// The reverbs' custom impulse response: installed into the reverbs of the
// five source chains (not the master's) and cleared from them.
#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

std::array<timefx::Reverb*, 5> DspCoreRuntime::irTargets_() {
  return {&oscChains_[0].reverb, &oscChains_[1].reverb, &oscChains_[2].reverb, &miniChain_.reverb,
          &samplerChain_.reverb};
}

bool DspCoreRuntime::installReverbIR(std::uint64_t request, const float* left, const float* right, std::int64_t frames,
                                     double rate) {
  const auto targets = irTargets_();
  return irStore_.install(request, left, right, frames, rate, targets);
}

void DspCoreRuntime::clearReverbIRAll() {
  const auto targets = irTargets_();
  irStore_.clear(targets);
}

} // namespace vxnode
