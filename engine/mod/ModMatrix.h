#pragma once
// Global modulation matrix: routes of modulation sources to destinations.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vxnode {

// One route of the modulation matrix.
struct ModSlot {
  int source = 0;
  int dest = 0;
  float depth = 0.0f;
  std::uint8_t bipolar = 0;
  float curve = 0.0f;
  std::uint8_t stereo = 0;
  int remap = -1;
  int depthModSource = 0;
  float depthModAmount = 0.0f;
  std::uint8_t bypass = 0;
};

class ModMatrix {
public:
  static constexpr int kRemapCurves = 16;
  static constexpr int kRemapPoints = 128;
  static constexpr int kNumDestinations = 789;

  // Attaches the remap curve bank (kRemapCurves x kRemapPoints floats, or
  // null for none) and caches each curve's peak magnitude.
  void setRemapBank(const float* bank);
  const float* remapBank() const { return remapBank_; }
  float remapPeak(int curve) const;

  // A copy of the current route list, taken under the snapshot mutex.
  std::vector<ModSlot> slotsCopy() const;
  void setSlots(std::vector<ModSlot> slots);

private:
  const float* remapBank_ = nullptr;
  std::array<float, kRemapCurves> remapPeaks_{};
  mutable std::mutex snapshotMutex_;
  std::vector<ModSlot> slots_;
};

} // namespace vxnode
