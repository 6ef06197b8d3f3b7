#include "engine/mod/ModMatrix.h"

#include <cmath>

namespace vxnode {

void ModMatrix::setRemapBank(const float* bank) {
  remapBank_ = bank;
  for (int c = 0; c < kRemapCurves; ++c) {
    float peak = 0.0f;
    if (bank) {
      for (int j = 0; j < kRemapPoints; ++j) peak = std::fmax(peak, std::fabs(bank[c * kRemapPoints + j]));
    }
    remapPeaks_[c] = peak;
  }
}

float ModMatrix::remapPeak(int curve) const {
  return (curve >= 0 && curve < kRemapCurves) ? remapPeaks_[curve] : 0.0f;
}

std::vector<ModSlot> ModMatrix::slotsCopy() const {
  std::lock_guard<std::mutex> lock(snapshotMutex_);
  return slots_;
}

void ModMatrix::setSlots(std::vector<ModSlot> slots) {
  std::lock_guard<std::mutex> lock(snapshotMutex_);
  slots_ = std::move(slots);
}

} // namespace vxnode
