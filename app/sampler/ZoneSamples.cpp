/*
 * Turns a zone index into the audio it plays: the zone list is copied, the zone's block and frame
 * range are worked out from that copy, and the frames are copied out in playing order. A failure
 * at any step passes up as false, and zoneSamples tries for the list only once.
 */
#include "app/sampler/ZoneSamples.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/sampler/StreamSample.h"

namespace vxapp {

bool snapshotZonesWaiting(vxnode::PolySamplerLayer& layer, std::vector<vxnode::PolySamplerLayer::Zone>& out, int waitMs) {
  // A waitMs of 3 gives up to four tries with three sleeps between them; a pending writer ends the
  // wait early.
  for (int waited = 0;; ++waited) {
    if (layer.snapshotZones(out)) return true;
    if (waited >= waitMs || layer.writerPendingCount() > 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool zoneRange(vxnode::PolySamplerLayer& layer, bool loading, int zone, ZoneRange& out, int waitMs) {
  if (layer.writerPendingCount() > 0 || loading) return false;
  // Keeps its storage between calls on a thread; clearing it after use drops the block references
  // it holds.
  thread_local std::vector<vxnode::PolySamplerLayer::Zone> snapshot;
  if (!snapshotZonesWaiting(layer, snapshot, waitMs)) return false;
  if (zone < 0 || zone >= static_cast<int>(snapshot.size()) || !snapshot[static_cast<std::size_t>(zone)].block) {
    snapshot.clear();
    return false;
  }
  const vxnode::PolySamplerLayer::Zone z = snapshot[static_cast<std::size_t>(zone)];
  snapshot.clear();
  out.data = z.block;
  if (const auto stream = layer.zoneStream(zone)) {
    out.data = vxnode::vxFullBlockFromStream(*stream);
    if (!out.data || out.data->left.empty()) return false;
  }
  const long long n = static_cast<long long>(out.data->left.size());
  out.first = std::clamp<long long>(z.startFrame, 0, n);
  // An end at or before the start means the end of the data: start 100, end 0 and 1000 frames give
  // [100, 1000).
  out.last = z.endFrame > out.first ? std::min<long long>(z.endFrame, n) : n;
  out.rate = z.sampleRate;
  out.reverse = z.reverse != 0;
  // A start past the data clamps to n and fails here, with out already filled.
  return out.last > out.first;
}

bool zoneSamples(vxnode::PolySamplerLayer& layer, bool loading, int zone, std::vector<float>& left,
                 std::vector<float>& right, double& rate) {
  ZoneRange r;
  if (!zoneRange(layer, loading, zone, r)) return false;
  left.assign(r.data->left.begin() + r.first, r.data->left.begin() + r.last);
  right.clear();
  // A right channel shorter than the range is left out, so the copy cannot run past its end.
  if (r.data->stereo && static_cast<long long>(r.data->right.size()) >= r.last)
    right.assign(r.data->right.begin() + r.first, r.data->right.begin() + r.last);
  if (r.reverse) {
    std::reverse(left.begin(), left.end());
    std::reverse(right.begin(), right.end());
  }
  rate = r.rate;
  return true;
}

} // namespace vxapp
