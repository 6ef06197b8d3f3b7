#pragma once
// A SoundFont zone as a sampler zone: what the sampler's zone can carry of
// the generators, in the units and shapes the sampler plays them.
#include "engine/sampler/PolySamplerLayer.h"
#include "io/sf2/Sf2Reader.h"

namespace sf2 {

// The arguments of the sampler zone for `zone` over its sample of `frames`
// frames (the sequence group aside).
vxnode::PolySamplerLayer::ZoneArgs zoneArgs(const Zone& zone, const SampleBuffer& sample, int frames);
// The settings the zone arguments do not hold, written into the added zone.
void finishZone(const Zone& zone, vxnode::PolySamplerLayer::Zone& out);
// Takes out the DC offset a sample's loop holds (eased in from 0 at its
// first frame over the frames before the loop): a held note whose loop sits
// off zero would otherwise end in a sub-sonic tail, the output's DC blocker
// settling once the release cuts the offset. Samples without a loop stay as
// they are.
void centreLoop(SampleBuffer& sample);

} // namespace sf2
