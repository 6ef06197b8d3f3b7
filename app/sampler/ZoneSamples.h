#pragma once
// A sampler zone's sample data and the range it plays, read without ever
// waiting for the sampler: a streamed zone is read whole through its stream.
#include <vector>

#include "engine/sampler/PolySamplerLayer.h"

namespace vxapp {

struct ZoneRange {
  vxnode::PolySamplerLayer::BlockPtr data;
  long long first = 0, last = 0; // frames [first, last) of data
  double rate = 0.0;
  bool reverse = false;
};

// A copy of the zone list; when another reader holds the list it tries
// again for up to waitMs (0 never waits: the editor's and the audio side's
// reads; a loader job may wait).
// How long an export or copy job waits for the zone list another reader
// holds. Readers hold it only to copy it, so the limit is reached only on a
// machine too busy to run them: long enough that the musician's export does
// not fail for that.
constexpr int kJobZoneWaitMs = 10000;
bool snapshotZonesWaiting(vxnode::PolySamplerLayer& layer, std::vector<vxnode::PolySamplerLayer::Zone>& out, int waitMs);
// False while the layer is written or a load runs, or for a zone without samples.
bool zoneRange(vxnode::PolySamplerLayer& layer, bool loading, int zone, ZoneRange& out, int waitMs = 0);
// The samples of the range in playing order (right empty for a mono zone).
bool zoneSamples(vxnode::PolySamplerLayer& layer, bool loading, int zone, std::vector<float>& left,
                 std::vector<float>& right, double& rate);

} // namespace vxapp
