#pragma once
// What the sampler's editors read of the layer, made and kept by the desk:
// one copy of the zone list shared by every editor of the instrument (made
// again only once the zones changed), the playing state the audio thread
// publishes (lanes, grains, the last played zone, the zone gate's inputs),
// the streamed zones' overviews, and the drop preview the sample view and
// the keyboard share. Nothing here hands out the layer itself. UI thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sampler/SamplerPlayState.h"

namespace vxapp {

using SamplerZone = vxnode::SamplerZone;
using SamplerBlockPtr = vxnode::PolySamplerLayer::BlockPtr;
using SamplerZoneList = std::shared_ptr<const std::vector<SamplerZone>>;
inline constexpr int kSamplerLanes = vxnode::PolySamplerLayer::kLanes;
// A zone's loopCrossfadeFrames when its loop plays as the file stores it, unfaded.
inline constexpr std::int32_t kSamplerNoLoopCrossfade = vxnode::PolySamplerLayer::kNoLoopCrossfade;

class SamplerView {
public:
  explicit SamplerView(vxnode::PolySamplerLayer& layer);
  ~SamplerView();
  SamplerView(const SamplerView&) = delete;
  SamplerView& operator=(const SamplerView&) = delete;

  // An editor that draws the playing state watches while it is open.
  void watch(bool on) { layer_.watchPlayState(on ? 1 : -1); }

  // ---- the zones ----
  bool writerActive() const;
  void loadProgress(int& done, int& total) const;
  int zoneCount() const;
  int zoneGeneration() const;
  std::int32_t writeCount() const;
  std::uint32_t zoneEditsApplied() const;
  // A try-lock copy of the zone list; false when the lock was busy.
  bool snapshotZones(std::vector<SamplerZone>& out);
  // The shared copy; null when the zones changed and the lock is busy.
  SamplerZoneList zones();
  // Moves whenever zones() hands out a copy with other contents.
  std::uint64_t zonesVersion() const;
  bool zoneStreamed(int zone, std::int64_t& total);
  void requestOverview(int zone, int columns, std::int64_t first, std::int64_t end);
  bool overview(int zone, std::vector<float>& mins, std::vector<float>& maxs, std::int64_t& total,
                std::int64_t& first, std::int64_t& end);
  bool streamWorker() const;

  // ---- what plays ----
  // The last published playing state (published here when no audio runs).
  const vxnode::SamplerPlayState& play();
  // The zone's play region under the layer's start and end settings, as fractions.
  bool playRegion01(int zone, float& r0, float& r1);
  // The gate for one zone of the live list: false as well (lockFree false)
  // when the zones changed and their lock was busy.
  bool passesGateSafe(int zone, bool& lockFree);
  // One solo (include) or mute bit of a key-switch slot toggled by a single
  // try of the sampler's lock; false, nothing changed, when it was busy.
  bool toggleSlotMask(int slot, bool include);

  // ---- the drop preview ----
  // The piece dragged from the sample view onto a key and the key under the
  // pointer (-1 none): written by the view, drawn by the keyboard.
  std::atomic<std::int32_t> dropSlice{-1}, dropKey{-1};

private:
  struct SharedZones;
  vxnode::PolySamplerLayer& layer_;
  std::unique_ptr<SharedZones> shared_;
  vxnode::SamplerPlayState play_;
  std::uint32_t playSeen_ = ~0u;
};

} // namespace vxapp
