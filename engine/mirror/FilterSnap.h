#pragma once
// The voice filter's first cutoff and resonance as the mirror reads them,
// shared by the voice block and the sampler's cascades.
namespace vxnode {

class ModReader;

// "Filter Cutoff", snapped to the Solfeggio grid and held in 20..20000 Hz
// while "Solfeggio Lock" is on.
float snappedFilterCutoff(const ModReader& r);
// "Filter Res", snapped to the ladder "Phi Q Ladder" selects, in 0..1.
float snappedFilterResonance(const ModReader& r);

} // namespace vxnode
