#pragma once
// The sampler's zones as a kit: a folder named after the requested file,
// holding one 16-bit WAV file per zone and an SFZ text whose regions give the
// zones back when it is loaded again.
#include <string>
#include <string_view>
#include <vector>

#include "engine/sampler/PolySamplerLayer.h"

namespace vxkit {

// The first line of a kit's text. Regions of one key and velocity range
// under one header of a kit take turns on reload, as the zones they came
// from did, without naming a round robin.
inline constexpr std::string_view kKitHeadLine = "// Corvalith exported kit";

// One zone's copy with the sample data it plays (the whole file for a streamed zone).
struct KitZone {
  vxnode::PolySamplerLayer::BlockPtr data;
  vxnode::PolySamplerLayer::Zone zone;
};

// The region line of a zone whose sample file holds frames [start, end) of its data.
std::string kitRegionLine(const vxnode::PolySamplerLayer::Zone& z, int start, int end, const std::string& file);

// Writes the kit for a requested path ".../Name.sfz" into ".../Name/"; the
// status text the user is shown ("Saved kit (n samples)" or why not).
std::string exportKit(const std::string& path, const std::vector<KitZone>& zones);

} // namespace vxkit
