#pragma once
// What a state restore leaves for its background loads and for the next
// save while those loads run: the kit zones whose files are not loaded yet,
// the sample edits waiting for their instrument, and the pad sounds to put
// back once the zones they name exist. A newer restore replaces all of it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/sampler/PadSound.h"
#include "state/StateRecord.h"

namespace vxapp {

struct SamplerRestore {
  mutable std::mutex mutex;
  // Kit zones whose files have not been added (still loading or missing);
  // written back by a save so that no file reference is lost.
  std::vector<vxstate::KitZone> unresolvedKits;
  // Edits of the instrument's zones the reload has not applied yet.
  bool editsPending = false;
  std::vector<vxstate::SampleEdit> edits;
  std::uint8_t editFlag = 0;
  // The pad sounds of the restore that stamped them.
  std::vector<vxpadsound::Rec> pads;
  std::uint32_t padGeneration = 0;
  // A loader finished replacing zones; the idle hub takes it.
  std::atomic<bool> zonesReloaded{false};

  // Drops the first unresolved entry naming this file at these keys.
  void resolve(const vxstate::KitZone& kit) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = unresolvedKits.begin(); it != unresolvedKits.end(); ++it)
      if (it->path == kit.path && it->root == kit.root && it->low == kit.low && it->high == kit.high) {
        unresolvedKits.erase(it);
        return;
      }
  }
  std::vector<vxpadsound::Rec> padsOf(std::uint32_t generation) const {
    std::lock_guard<std::mutex> lock(mutex);
    return padGeneration == generation ? pads : std::vector<vxpadsound::Rec>{};
  }
};

} // namespace vxapp
