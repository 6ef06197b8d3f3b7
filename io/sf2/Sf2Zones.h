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

} // namespace sf2
