// The sampler's zones out to files: the whole keyboard as an SFZ kit with
// its WAV samples, and one zone's range as a WAV file. A streamed zone is
// read whole through its stream, never cut by the decoder's length cap.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>
#include <map>

#include "app/sampler/ZoneSamples.h"
#include "engine/sampler/StreamSample.h"
#include "io/KitExport.h"
#include "io/WavWriter.h"

std::string vxapp::SamplerDesk::saveSamplerSfz(const std::string& path) {
  if (path.empty()) return "Failed: no path";
  auto& layer = dsp_.samplerLayer();
  int count = 0;
  {
    vxnode::PolySamplerLayer::WriteLock write(layer);
    count = layer.zoneCount();
  }
  // Streamed zones: their whole files, each read once.
  std::map<const vxnode::StreamSample*, vxnode::PolySamplerLayer::BlockPtr> full;
  std::vector<vxnode::PolySamplerLayer::BlockPtr> whole(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::shared_ptr<vxnode::StreamSample> s = layer.zoneStream(i);
    if (!s) continue;
    auto it = full.find(s.get());
    if (it == full.end()) it = full.emplace(s.get(), vxnode::vxFullBlockFromStream(*s)).first;
    whole[static_cast<std::size_t>(i)] = it->second;
  }
  std::vector<vxkit::KitZone> zones;
  {
    vxnode::PolySamplerLayer::WriteLock write(layer);
    for (int i = 0; i < layer.zoneCount(); ++i) {
      const auto* z = layer.zoneAt(i);
      if (!z) continue;
      auto data = i < count && whole[static_cast<std::size_t>(i)] ? whole[static_cast<std::size_t>(i)] : z->block;
      if (!data || data->left.empty()) continue;
      zones.push_back({std::move(data), *z});
    }
  }
  return vxkit::exportKit(path, zones);
}

bool vxapp::SamplerDesk::exportZoneWavCore_(int zone, const std::string& path, int bits, int waitMs) {
  if (path.empty()) return false;
  vxapp::ZoneRange r;
  if (!vxapp::zoneRange(dsp_.samplerLayer(), book_.loading.load(std::memory_order_acquire), zone, r, waitMs)) return false;
  const vxnode::PolySamplerLayer::BlockPtr& data = r.data;
  const long long first = r.first, last = r.last;
  const bool stereo = data->stereo && static_cast<long long>(data->right.size()) >= last;
  const std::vector<float> none;
  return vxwav::writeRange(path, data->left, stereo ? data->right : none, first, last, r.rate, bits, r.reverse);
}

