#pragma once
// An SFZ description into the sampler layer: every region's sample decoded
// (in parallel, pooled by file signature) or opened for streaming, then one
// zone per region with its values converted and clamped to what the sample
// holds.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sampler/PolySamplerLayer.h"
#include "engine/sampler/StreamSample.h"
#include "io/sfz/SfzInstrument.h"

namespace vxsfz {

// Frames of a streamed file kept in memory at its head and at its tail.
inline constexpr int kStreamHeadFrames = 16400;
// A region that starts this far into its file keeps the file in memory.
inline constexpr int kStreamOffsetLimit = 8193;
// Memory the budget counts for one streamed file.
inline constexpr std::uint64_t kStreamBudgetBytes = 918144;

struct PreparedRegion {
  bool failed = false;
  std::string path, poolKey, blockKey;
  int loopStart = -1, loopEnd = -1, loopMode = -1;
  int unityNote = -1; // the file's own root, read for "pitch_keycenter=sample"
  double rate = 0.0;
  vxnode::PolySamplerLayer::BlockPtr block, tailBlock;
  std::shared_ptr<vxnode::StreamSample> stream;
  std::int64_t tailStart = 0;
  // Frames of the whole sample (the file's, when streamed).
  std::int64_t frames() const;
};

struct PrepareOptions {
  bool streaming = false;
  // Called when the samples will not fit beside what the layer holds; false
  // when the load must be abandoned.
  std::function<bool()> beginWrite;
  // Physical memory free for the samples; the system's figure when unset.
  std::function<std::uint64_t()> availableBytes;
  // Progress of the load for the page's loading card (plain stores).
  std::function<void(int done, int total)> progress;
};

// Stages of the load before the layer is written: budget, decode, prepare.
// Empty when the budget step abandoned the load (abandoned then true).
std::vector<PreparedRegion> prepareSamples(vxnode::PolySamplerLayer& layer, const SfzInstrument& inst,
                                           const std::string& instrumentFolder, const PrepareOptions& options,
                                           bool& abandoned);

struct ZoneTags {
  int section = -1;                 // -1 sounds whatever section is chosen
  std::uint8_t articulations = 255;
  int microphone = 0;
  float boostDb = 0.0f;
  // An instrument file plays only the keys it maps and follows velocity as
  // the format says; the text made for a folder of samples is the sampler's
  // own mapping, which lets the nearest zone fill the gaps and plays the
  // sampler's velocity curve.
  bool instrumentFile = true;
  // Regions of one key and velocity range under one header take turns even
  // where the text names no round robin: the sampler's own texts (a mapped
  // folder, an exported kit) mean them so. In other files they sound together.
  bool rectangleTurns = false;
};

// Copies the curves into the layer's table (the default curves first). The
// caller holds the layer's write lock.
void installCurves(vxnode::PolySamplerLayer& layer, const std::vector<CurveAccum>& curves);

// One zone per prepared region; the number added. `regionDone` (when given)
// hears the count of regions handled so far, skipped ones included, as the
// load's last stage of progress. The caller holds the layer's write lock.
int buildZones(vxnode::PolySamplerLayer& layer, const SfzInstrument& inst, const std::vector<PreparedRegion>& prepared,
               const ZoneTags& tags, const std::function<void(int)>& regionDone = {});

// The zone a region becomes, before it is added (also for tests): every
// value converted, offsets and loop points clamped to the sample's frames.
vxnode::PolySamplerLayer::Zone zoneForRegion(const OpcodeBag& r, const PreparedRegion& p, const ZoneTags& tags,
                                             int sequenceGroup);

} // namespace vxsfz
