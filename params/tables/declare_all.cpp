#include "params/ParamSet.h"
#include "params/tables/Rows.h"

namespace vxparams {

// Every index 0..kNumParams-1 is declared by exactly one group, except the three
// wave selectors, which the oscillators declare twice on purpose.
void declareAll(ParamTable& params) {
  using namespace tables;
  declareAmplifier(params);
  declareOscillators(params);
  declareFilters(params);
  declareEnvelopes(params);
  declareLfos(params);
  declareModulation(params);
  declareEffectsRouting(params);
  declareDynamics(params);
  declareEq(params);
  declareDistortion(params);
  declareReverbDelay(params);
  declareModulationEffects(params);
  declareGranularAndFilterFx(params);
  declareSampler(params);
  declareArpeggiators(params);
  declareAudioInput(params);
  declareRetired(params);
}

}  // namespace vxparams
