#pragma once
// What the sample view reads of the sampler engine, in one narrow interface:
// non-blocking zone copies, streamed overviews, the lanes and grains, the
// output spectrum and the drop preview it writes. The view never reaches the
// engine object itself; the page hands it a host of its instrument.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/sampler/SamplerView.h"

class Corvalith;

namespace vxsview {

using Zone = vxapp::SamplerZone;
using BlockPtr = vxapp::SamplerBlockPtr;
using ZoneList = vxapp::SamplerZoneList;

inline constexpr int kLanes = vxapp::kSamplerLanes;
inline constexpr int kSpectrumBins = 256;

// One sampler voice as the view draws it.
struct LaneView {
  bool active = false; // playing with a position of 0 or more
  int zone = -1;
  double pos = 0.0;
  bool looping = false;
  std::int64_t loopStart = 0, loopEnd = 0;
  bool reverse = false;
  std::int64_t domain = 0; // frames the position runs over
};

class Host {
public:
  virtual ~Host() = default;
  // A writer holds or waits for the layer, or a loader is building zones.
  virtual bool loading() const = 0;
  virtual bool writerActive() const = 0;
  virtual void loadProgress(int& done, int& total) const = 0;
  virtual int zoneCount() const = 0;
  virtual int zoneGeneration() const = 0;
  // A try-lock copy of the zone list; false when the lock was busy.
  virtual bool snapshotZones(std::vector<Zone>& out) = 0;
  // The zone list for drawing: one copy shared by the editors of an
  // instrument, made again only once the zones changed; null when they
  // changed and the lock is busy. A holder keeps its copy alive.
  virtual ZoneList zones() {
    auto list = std::make_shared<std::vector<Zone>>();
    if (!snapshotZones(*list)) return nullptr;
    ++zonesVersion_;
    return list;
  }
  // Moves whenever zones() hands out a copy with other contents.
  virtual std::uint64_t zonesVersion() const { return zonesVersion_; }
  virtual bool zoneStreamed(int zone, std::int64_t& total) = 0;
  virtual void requestOverview(int zone, int columns, std::int64_t first, std::int64_t end) = 0;
  virtual bool overview(int zone, std::vector<float>& mins, std::vector<float>& maxs, std::int64_t& total,
                        std::int64_t& first, std::int64_t& end) = 0;
  virtual bool streamWorker() const = 0;
  virtual std::uint64_t lastPlayedZone() const = 0;
  virtual int keySwitch() const = 0;
  // The articulation bits a note looks for, given a copy of the zone list
  // (taken once per list), and whether a zone of that list can sound under
  // the current section, key switch and those bits: what the editors show
  // and hit is what a note plays.
  virtual std::uint32_t artBits(const std::vector<Zone>& zones) const = 0;
  virtual bool passesGate(const Zone& z, std::uint32_t artBits) const = 0;
  // Whether every controller condition of the zone holds now (a host with
  // no sampler has no controllers: only a zone without conditions).
  virtual bool conditionsHold(const Zone& z) const { return z.ccCondCount == 0; }
  // The zone's play region under the layer's start and end settings, as fractions.
  virtual bool playRegion01(int zone, float& r0, float& r1) const = 0;
  virtual bool lane(int index, LaneView& out) const = 0;
  // Live grains of the sampler lanes, and of an oscillator's granular engine (null arrays count only).
  virtual int grains(float* pos, float* phase, float* spread, int capacity) const = 0;
  virtual int oscGrains(int osc, float* pos, float* phase, float* spread, int capacity) const = 0;
  virtual void setDropPreview(int slice, int key) = 0;
  virtual int dropPreviewSlice() const = 0;
  // The output spectrum (kSpectrumBins linear magnitudes), marked as read.
  virtual bool spectrum(float* bins) = 0;
  // Counts destructive edits and zone-list changes: sample data that changed in place.
  virtual std::uint64_t editSerial() const = 0;

  // What the zone editors read besides the zones (a host with no sampler
  // answers as an empty one): the key-switch and articulation state as one
  // value, batches of queued edits applied, the gate for one zone by
  // try-lock, and the sampler's own envelope and filter.
  virtual std::uint64_t gateSignature() const { return 0; }
  virtual std::uint32_t zoneEditsApplied() const { return 0; }
  virtual bool passesGateSafe(int zone, bool& lockFree) {
    lockFree = true;
    return zone >= 0 && zone < zoneCount();
  }
  virtual void globalEnvelope(float& attackMs, float& decayMs, float& sustain, float& releaseMs) const {
    attackMs = decayMs = releaseMs = 10.0f;
    sustain = 1.0f;
  }
  // The key-switch slots' solo (include) and mute (exclude) masks, and one
  // bit of them toggled by a single try of the sampler's lock (false, and
  // nothing changed, when the sampler was busy or has no such slot).
  virtual void slotMasks(std::uint32_t& include, std::uint32_t& exclude) const { include = exclude = 0; }
  virtual bool toggleSlotMask(int, bool) { return false; }
  virtual void globalFilter(int& mode, float& cutoffHz, float& resonance) const {
    mode = 0;
    cutoffHz = 20000.0f;
    resonance = 0.0f;
  }

private:
  std::uint64_t zonesVersion_ = 0;
};

// The host of an instrument.
std::unique_ptr<Host> makeHost(Corvalith& plug);

} // namespace vxsview
